#include "results/join.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "damage/regrid.h"
#include "input/parameters.h"
#include "results/profile_png.h"
#include "results/text_format.h"
#include "support/file_output.h"

namespace {

constexpr int kSpeciesSlots = 10;

// Species of a record, each once (a molecular ion may list one species in several slots); an
// empty projectile list stands for the default projectile.
std::vector<int> RecordSpecies(const SimulationRecord& r) {
  std::vector<int> species;
  for (int i = 0; i < kMaxProjectiles; ++i) {
    int s = r.Projectiles[i];
    if (i == 0 && s == 0) s = r.DefaultProjectile;
    if (s < 1 || s >= kSpeciesSlots) continue;
    if (std::find(species.begin(), species.end(), s) == species.end()) species.push_back(s);
  }
  return species;
}

}  // namespace

void Profile1D::Clear() {
  for (float& v : Values) v = 0.0f;
  ZMin = ZMax = DZ = 0.0f;
}

void Profile1D::Regrid(float zmax) {
  const float newDZ = zmax * 0.01f;
  if (!(newDZ > 0.0f)) return;
  float old[kProfileBins];
  for (int i = 0; i < kProfileBins; ++i) old[i] = Values[i];
  RegridProfile(old, 1, ZMin, DZ, Values, 1, 0.0, newDZ, kProfileBins);
  ZMin = 0.0f;
  ZMax = zmax;
  DZ = newDZ;
}

bool ReadHistogramProfile(const std::string& file, const char* label, Profile1D* profile,
                          ProfileHeader* header, std::ostream& out) {
  profile->Clear();
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return false;
  ProfileHeader h;
  if (std::fscanf(f, " %c %d %lf %d %lf", &h.Mark, &h.Trajectories, &h.RealIons, &h.VirtualIons,
                  &h.Backscattered) != 5) {
    std::fclose(f);
    return false;
  }
  *header = h;
  out << h.Mark << " " << h.Trajectories << " " << h.RealIons << " " << h.VirtualIons << " "
      << h.Backscattered << "\n";
  int rows = 0;
  double lastDepth = 0.0;
  char line[512];
  // Skip the rest of the header line, then rows of depth, concentration, lower, upper.
  if (std::fgets(line, sizeof line, f) != nullptr) {
    while (rows < kProfileBins && std::fgets(line, sizeof line, f) != nullptr) {
      char* p = line;
      char* end = nullptr;
      double v[4];
      int n = 0;
      for (; n < 4; ++n) {
        v[n] = std::strtod(p, &end);
        if (end == p) break;
        p = end;
      }
      if (n < 4) break;
      lastDepth = v[0];
      profile->Values[rows] = static_cast<float>(v[1]);
      ++rows;
    }
  }
  std::fclose(f);
  out << label << lastDepth << " ) N=" << rows - 1 << "\n";
  // The last row holds the start of bin 99: the profile ends one bin later.
  profile->ZMax = static_cast<float>(lastDepth * 100 / 99);
  profile->DZ = profile->ZMax * 0.01f;
  profile->ZMin = 0.0f;
  if (!(profile->DZ > 0.0f)) {
    profile->ZMax = profile->DZ = 0.0f;
  }
  return true;
}

namespace {

// Announces and reads one part of a join; a part that cannot be read counts as zero.
void ReadInto(const std::string& file, const char* label, Profile1D* profile, ProfileHeader* header,
              const MessageStreams& messages) {
  messages.Out << "Reading ... " << file << "\n";
  if (!ReadHistogramProfile(file, label, profile, header, messages.Out)) {
    messages.Err << "Error\n";
    messages.Err << "# JoinSplitting, " << file << " cannot be read: taken as zero\n";
  }
}

MaybeError WriteJoined(const std::string& file, const Profile1D& profile, const ProfileHeader& h,
                       std::ostream& out) {
  out << "Writting ... " << file << "\n";
  int n = 0;
  for (int i = 0; i < kProfileBins; ++i) {
    if (profile.Values[i] != 0.0f) n = i;
  }
  std::string text = StringPrintf("%c %d %g %d %g\n", h.Mark, h.Trajectories, h.RealIons,
                                  h.VirtualIons, h.Backscattered);
  for (int i = 0; i <= n; ++i) {
    const float depth = i * profile.DZ;
    text += StringPrintf("%g %g\n", static_cast<double>(depth),
                         static_cast<double>(profile.Values[i]));
  }
  text += "# The two first numbers after the # means:\n";
  text += "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n";
  text += "# Next numbers are:\n";
  text += "#  Depth(nm), Conc. (at/cm^3)\n";
  return SaveResultFile(file, text, "# Error: JoinSplitting, Can't create ");
}

// Says on `err` that simulations `first` to `last` did not run: their profiles in the output
// directory are not this run's and are not joined.
void ReportNotRun(int first, int last, std::ostream& err) {
  err << "# JoinSplitting, simulation" << (first == last ? " " : "s ") << first;
  if (last != first) err << " to " << last;
  err << " did not run: " << (first == last ? "its profiles" : "their profiles")
      << " in the output directory are of an earlier run and are not joined\n";
}

MaybeError WriteGroup(const std::string& dir, const std::string& base, int group,
                      const std::vector<int>& species, const Profile1D accumulated[],
                      const ProfileHeader& header, const Parameters& params,
                      std::ostream& out) {
  for (int s : species) {
    const std::string file = OutputPath(dir, StringPrintf("%s%02d_%02d", base.c_str(), group, s));
    if (MaybeError error = WriteJoined(file, accumulated[s], header, out)) return error;
    WriteProfilePng(file + ".png", {{file, SpeciesLabel(s, params.Atoms)}},
                    StringPrintf("Joined profile %02d, species %02d", group, s));
  }
  return std::nullopt;
}

}  // namespace

MaybeError JoinSplitting(const std::string& dir, const List<SimulationRecord>& simulations,
                         int simulationsRun, const Parameters& params,
                         const MessageStreams& messages) {
  const std::string base = params.HSTFile;
  const int listed = simulations.Count();
  Profile1D accumulated[kSpeciesSlots];
  Profile1D added[kSpeciesSlots];
  ProfileHeader header;
  int r = 0;  // simulation number of the record read last
  int o = 0;  // joined group number
  auto node = simulations.Head();
  while (node != nullptr) {
    // First record of a group.
    ++r;
    ++o;
    if (r > simulationsRun) {
      ReportNotRun(r, listed, messages.Err);
      return std::nullopt;
    }
    const SimulationRecord* record = &node->data;
    std::vector<int> species = RecordSpecies(*record);
    for (Profile1D& p : accumulated) p.Clear();
    for (int s : species) {
      const std::string file = OutputPath(dir, StringPrintf(".%s%02d_%02d", base.c_str(), r, s));
      ReadInto(file, "Profile 1 (Prof= ", &accumulated[s], &header, messages);
    }
    // The following records of a dose-split group.
    while (record->DoseSplitting) {
      node = node->next;
      if (node == nullptr) return Error{406, "# Error en MAINLOOP.CPP: JoinSplitting()\n"};
      ++r;
      if (r > simulationsRun) {
        // The group was cut short: the steps that ran, and nothing after them.
        ReportNotRun(r, listed, messages.Err);
        return WriteGroup(dir, base, o, species, accumulated, header, params, messages.Out);
      }
      record = &node->data;
      species = RecordSpecies(*record);
      for (int s : species) {
        const std::string file = OutputPath(dir, StringPrintf(".%s%02d_%02d", base.c_str(), r, s));
        ReadInto(file, "Perfil 2 (Prof= ", &added[s], &header, messages);
        // Both onto the wider range, then add bin by bin.
        Profile1D& acc = accumulated[s];
        Profile1D& add = added[s];
        if (!(acc.ZMax > add.ZMax)) {
          if (acc.DZ < add.ZMax * 0.01f) acc.Regrid(add.ZMax);
        } else if (add.DZ < acc.ZMax * 0.01f) {
          add.Regrid(acc.ZMax);
        }
        for (int i = 0; i < kProfileBins; ++i) acc.Values[i] += add.Values[i];
      }
    }
    // The group: one visible file per species of its last record.
    if (MaybeError error =
            WriteGroup(dir, base, o, species, accumulated, header, params, messages.Out)) {
      return error;
    }
    node = node->next;
  }
  return std::nullopt;
}
