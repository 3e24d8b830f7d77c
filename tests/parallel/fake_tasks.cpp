#include "parallel/fake_tasks.h"

#include <cstdio>

#include <pvm3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "damage/damage3d.h"
#include "parallel/pvm_test_support.h"
#include "results/histogram.h"
#include "run/pvm_protocol.h"
#include "run/pvm_session.h"

namespace pvmtest {
namespace {

constexpr char kFakeTaskFlag[] = "--vyrant-fake-task";

std::vector<std::string> CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::string word;
  for (char c : all) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

Particle FakeParticle() {
  Particle p;
  p.Species = 1;
  p.Abs = Vector3D(50.0, 0.0, 0.0);  // 50 A deep with the default frame
  p.Org = Vector3D(-1.0, 0.0, 0.0);
  p.Status = kImplantedIon;
  p.Weight = 1.0;
  p.PathLength = 80.0;
  p.Collisions = 12;
  p.Time = 2e-13;
  return p;
}

[[noreturn]] void Finish(int status) {
  pvm_exit();
  _exit(status);
}

[[noreturn]] void PlayRole(const std::vector<std::string>& role) {
  pvm_setopt(PvmAutoErr, 0);
  const int parent = pvm_parent();
  const std::string& name = role[0];
  List<Particle> particles;
  particles.Add(FakeParticle());
  if (name == "partial") {
    pvm_initsend(PvmDataDefault);
    PackParticles(particles);
    pvm_send(parent, kTagIonReport);
    Finish(0);
  }
  if (name == "unreadable") {
    int count = -1;
    pvm_initsend(PvmDataDefault);
    pvm_pkint(&count, 1, 1);
    pvm_send(parent, kTagIonReport);
    for (;;) pause();
  }
  if (name == "good" && role.size() > 1) {
    const int encoding = std::atoi(role[1].c_str());
    const Grid3D grid;
    DamageMaps maps;
    maps.ZMin = grid.ZMin;
    maps.ZMax = grid.ZMax;
    maps.DZ = grid.DZ;
    maps.Add(static_cast<std::int32_t>(Grid3D::Index(0, 10, 10)), 1.0f, kFakeIncrement);
    const double box[4] = {21, 0, 21, 0};
    Hist blocks[kHistogramSlots];
    Grid3D heard;
    DefectsChanges changes;
    for (;;) {
      SendIonReport(parent, encoding, particles, IonStatistics{1, 2.0, 3}, box, maps);
      if (pvm_recv(parent, kTagUpdate) < 0 || !UnpackUpdate(blocks, &heard, &changes)) Finish(1);
    }
  }
  if (name == "bad-start" && role.size() > 1) {
    SendStart(std::atoi(role[1].c_str()), StartMessage{1, 2, 5});
    Finish(0);
  }
  if (name == "bad-reply" && role.size() > 1) {
    const int tid = std::atoi(role[1].c_str());
    Hist blocks[kHistogramSlots];
    blocks[1].Zones = kMaxSplitDepths + 5;
    DefectsChanges whole;
    whole.Whole = true;
    Grid3D grid;
    grid.Fill(1.0f);
    SendUpdate(tid, PvmDataDefault, &blocks, whole, grid);
    Finish(0);
  }
  if (name == "orphaner" && role.size() > 2) {
    for (const char* variable : {kWorkDirVariable, "TABLES3DDIR", "EDTDIR", "PVM_ALLOW_ROOT"}) {
      std::string copy = variable;
      if (std::getenv(variable) != nullptr) pvm_export(copy.data());
    }
    std::string executable = role[1];
    std::string input = role[2];
    char* arguments[] = {input.data(), nullptr};
    int slave = 0;
    pvm_spawn(executable.data(), arguments, PvmTaskDefault, nullptr, 1, &slave);
    pvm_initsend(PvmDataDefault);
    pvm_pkint(&slave, 1, 1);
    pvm_send(parent, kTagOrphanTid);
    Finish(0);
  }
  Finish(2);
}

// Runs while the executable starts, before any test: a task started with the flag plays its
// role and ends there.
[[maybe_unused]] const bool kFakeTask = [] {
  const std::vector<std::string> words = CommandLine();
  if (words.size() >= 3 && words[1] == kFakeTaskFlag && StartedByPvm()) {
    PlayRole(std::vector<std::string>(words.begin() + 2, words.end()));
  }
  return false;
}();

}  // namespace

int SpawnFakeTask(const std::vector<std::string>& role) {
  EnrolTestProcess();
  std::string executable = ExecutablePath("");
  std::vector<std::string> words;
  words.push_back(kFakeTaskFlag);
  words.insert(words.end(), role.begin(), role.end());
  std::vector<char*> arguments;
  for (std::string& w : words) arguments.push_back(w.data());
  arguments.push_back(nullptr);
  int tid = 0;
  const int started =
      pvm_spawn(executable.data(), arguments.data(), PvmTaskDefault, nullptr, 1, &tid);
  return started == 1 ? tid : (started < 0 ? started : tid);
}

}  // namespace pvmtest
