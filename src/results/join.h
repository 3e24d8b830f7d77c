#pragma once
// Joining of the depth profiles of a dose that the input split over consecutive simulations
// (DoseSplitting): the final profile files of a group are brought onto the widest depth range
// and added, and each group is written as one visible profile file.

#include <iosfwd>
#include <string>

#include "support/error.h"
#include "support/list.h"
#include "support/message_streams.h"

struct Parameters;
struct SimulationRecord;

constexpr int kProfileBins = 100;

// One depth profile on [ZMin, ZMax] nm in 100 bins.
struct Profile1D {
  float Values[kProfileBins] = {};  // concentration per bin [at/cm^3]
  float ZMin = 0.0f;                // [nm]
  float ZMax = 0.0f;                // [nm]
  float DZ = 0.0f;                  // ZMax * 0.01 [nm]

  void Clear();
  // Regrids onto [0, zmax] (average of the old profile over each new bin).
  void Regrid(float zmax);
};

// Header of a histogram file: "# trajectories realIons virtualIons backscattered".
struct ProfileHeader {
  char Mark = '#';
  int Trajectories = 0;
  double RealIons = 0.0;
  int VirtualIons = 0;
  double Backscattered = 0.0;
};

// Reads the profile column of a histogram file into `profile` (echoing its header and size on
// `out`, `label` naming the profile). A file that cannot be opened or read leaves a zero profile
// and returns false.
bool ReadHistogramProfile(const std::string& file, const char* label, Profile1D* profile,
                          ProfileHeader* header, std::ostream& out);

// Joins the final profiles of every dose-split group of the simulation list and writes
// "<dir>/<HSTFile>OO_SS" per group OO and species SS (with a PNG picture of each). Only the
// first `simulationsRun` simulations of the list wrote their final profiles in this run (an
// interrupt skips the rest): a group cut short joins the steps that ran, and the groups after it
// get no joined profile, as the profiles of those simulations in `dir` are an earlier run's
// (said on messages.Err). A group whose last record asks for more dose-split records than the
// list holds is an error (status 406), after the groups before it have been written. The files
// read and written are announced on messages.Out; a profile that cannot be read is reported on
// messages.Err and counts as zero.
[[nodiscard]] MaybeError JoinSplitting(const std::string& dir,
                                       const List<SimulationRecord>& simulations,
                                       int simulationsRun, const Parameters& params,
                                       const MessageStreams& messages);
