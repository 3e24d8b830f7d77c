#pragma once
// Text depth profiles written at the end of each simulation beside the design's 100-bin profile
// files: the implanted profile of each species with bins of a fixed width from the surface
// ("Profile_NN_SS.dat", the profile the summary measures and the pictures draw), and the damage
// of the wafer by depth ("Damage_NN.dat").

#include <string>
#include <vector>

#include "damage/damage_profile.h"
#include "results/depth_measures.h"
#include "support/error.h"

class Hist;

// Most bins of a fixed-width profile: a wider bin is taken when the deepest ion copy lies
// further than this many bins of the width asked for.
constexpr int kMaxFixedWidthBins = 100000;

// A species' final profile with bins of a fixed width.
struct FixedWidthProfile {
  double BinNm = 0.0;             // bin width [nm]
  ConcentrationProfile Profile;   // full dose, bins from the surface [nm, at/cm^3]
  std::vector<double> Copies;     // ion copies in each bin
  double RealIons = 0.0;          // weight of every copy, backscattered ones too
  double Backscattered = 0.0;     // weight of the copies above the surface
  std::size_t AllCopies = 0;      // copies, backscattered ones too
};

// Bins the entries of `h` (depths in Angstrom) into bins of `binNm` (widened when the deepest
// copy would need more than kMaxFixedWidthBins bins) from the surface to the bin of the deepest
// copy, the concentration scaled to the full dose: the weights of a bin times Dose / RealIons /
// the bin width. Copies above the surface count in RealIons only. No bins when `h` holds no
// copy in the target. The error of entries that cannot be read back (status 301).
Result<FixedWidthProfile> MakeFixedWidthProfile(const Hist& h, double binNm);

// Writes "<dir>/Profile_NN_SS.dat": three comment lines (what it is, the ion counts, the
// columns), then per bin its start [nm], concentration, the concentration less and plus
// concentration / sqrt(copies) [at/cm^3] and the ion copies, up to the last bin holding a copy.
// The error (status 301) when it cannot be written.
MaybeError WriteFixedWidthProfile(const std::string& dir, int simulationNumber, int species,
                                  const FixedWidthProfile& profile);

// Name of that file in `dir`.
std::string FixedWidthProfileFile(const std::string& dir, int simulationNumber, int species);

// Writes "<dir>/Damage_NN.dat": comment lines (what it is, the amorphous layer, the columns),
// then per depth cell its centre [nm], the defect density [1/cm^3] and the amorphous fraction.
// The error (status 301) when it cannot be written.
MaybeError WriteDamageProfile(const std::string& dir, int simulationNumber,
                              const DamageDepthProfile& profile);
