// Runs one input file in a single process (no PVM) and prints the depth moments of the
// implanted ions and the transport speed. For validation and profiling.
//
//   transport_run INPUT IONS [TABLE_DIR [DENSITY_SOURCE]]
//
// TABLE_DIR (default "./tables") receives the generated physics tables; DENSITY_SOURCE (default
// the project's data/density) holds the radial electron densities. Result files go to the
// working directory as in a normal run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/local_run.h"
#include "table_arguments.h"
#include "target/species.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT IONS [TABLE_DIR [DENSITY_SOURCE]]\n", argv[0]);
    return 2;
  }
  const std::string input = argv[1];
  const unsigned ions = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  if (!UseTableArguments(argc, argv, 3)) return 1;

  LocalRun run(input);
  // First ion outside the timing: it may generate tables.
  run.Run(1);
  const unsigned long long steps0 = run.CollisionSteps();
  const auto start = std::chrono::steady_clock::now();
  run.Run(ions > 0 ? ions - 1 : 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Save();

  const int species = run.Sim().Params.Projectiles[0];
  int counts[13] = {};
  for (const FinishedParticle& f : run.Finished()) {
    if (f.Species == species && f.Status >= 0 && f.Status <= 12) ++counts[f.Status];
  }
  const DepthMoments m = run.Moments(species);
  std::printf("ions %llu  implanted %d  backscattered %d  through %d  not followed %d\n",
              run.Ions(), counts[kImplantedIon], counts[kBackScattered], counts[kOutsideIon],
              counts[kIonNotFollowed]);
  std::printf("Rp %.2f nm  dRp %.2f nm  skewness %.3f  kurtosis %.3f\n", m.Mean * 0.1,
              m.Sigma * 0.1, m.Skewness, m.Kurtosis);
  // Tail beyond twice the projected range.
  double beyond = 0.0, total = 0.0;
  for (const FinishedParticle& f : run.Finished()) {
    if (f.Species != species || f.Status != kImplantedIon) continue;
    total += f.Weight;
    if (f.Depth > 2.0 * m.Mean) beyond += f.Weight;
  }
  std::printf("fraction beyond 2 Rp %.4f\n", total > 0.0 ? beyond / total : 0.0);
  const double timedIons = ions > 0 ? ions - 1 : 0;
  std::printf("%.1f ions/s  %.0f collision steps/s  (%.2f s)\n", timedIons / seconds,
              (run.CollisionSteps() - steps0) / seconds, seconds);
  return 0;
}
