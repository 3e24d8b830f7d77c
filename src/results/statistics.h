#pragma once
// Run statistics: counters of the transport engine that the end-of-simulation summary reads.
// The collision step adds to them; BeginSimulation resets TotalPartners.

// Sum over collision steps of the number of partners struck together.
extern long double TotalPartners;
// Candidates dropped because they were struck in the previous step ("simultaneous collisions");
// not reset between simulations.
extern int RepeatedPartners;

// pi as the statistics use it (ten digits).
