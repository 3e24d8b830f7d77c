#pragma once
// Partner search of the transport engine: the lattice atoms ahead of the moving particle that it
// may strike in its next collision step (see partners.cpp).

#include "support/random.h"
#include "target/crystal.h"
#include "target/species.h"
#include "transport/target.h"

// Partner search around particle Q in `crystal`: fills engine.Candidates with the partners of the
// next collision step (the nearest and those struck together with it) and engine.NearbyAtoms with
// the displaced atoms within 3 Angstrom, and returns the number of partners. *nearestP2 is the
// smallest squared lateral distance of a partner or, without one, of the site nearest to the
// path, to which the particle's free flight (Q.Ghi) then reaches; that site, or the nearest
// partner, becomes crystal.Nearest. Only atoms between the depths `front` and `back` take part.
int FindPartners(Crystal& crystal, Target& engine, Particle& Q, double* nearestP2,
                 RandomGenerator& generator, double front, double back);
