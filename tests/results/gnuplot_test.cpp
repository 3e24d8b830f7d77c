// Plots through gnuplot: the exact commands and options sent (recorded by a stand-in for
// gnuplot), the modes with and without a display, a missing gnuplot, the plot-only mode, and
// with the real gnuplot a non-empty PostScript copy and PNG pictures.

#include "results/gnuplot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/parameters.h"
#include "results/depth_files.h"
#include "results/histogram.h"
#include "results/profile_png.h"
#include "results/text_format.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// One recorded start of the stand-in: its arguments (one per line) and its standard input.
struct Call {
  std::vector<std::string> args;
  std::string input;
};

class GnuplotTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    Save("VYRANT_GNUPLOT");
    Save("DISPLAY");
    log_ = root_ + "/log";
    fs::create_directory(log_);
    standIn_ = root_ + "/gnuplot-standin";
    std::ofstream script(standIn_);
    script << "#!/bin/sh\n"
              "f=\""
           << log_
           << "/$$\"\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$f.args\"\n"
              "cat > \"$f.in\"\n";
    script.close();
    fs::permissions(standIn_, fs::perms::owner_all);
    SetParameterDefaults(params_);
    std::strcpy(params_.HSTFile, "Histo1D.");
  }
  void TearDown() override {
    windows_.Close();
    for (const auto& [name, value] : saved_) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    ScratchDirTest::TearDown();
  }
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, {v != nullptr, v != nullptr ? v : ""}});
  }
  void UseStandIn(bool display) {
    setenv("VYRANT_GNUPLOT", standIn_.c_str(), 1);
    if (display)
      setenv("DISPLAY", ":77", 1);
    else
      unsetenv("DISPLAY");
  }

  // Calls recorded so far, without the terminal probes.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    for (const auto& e : fs::directory_iterator(log_)) {
      if (e.path().extension() != ".args") continue;
      Call c;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line)) c.args.push_back(line);
      if (!c.args.empty() && c.args[0] == "-e") continue;
      c.input = ReadFile(e.path().parent_path().string() + "/" + e.path().stem().string() + ".in");
      calls.push_back(c);
    }
    return calls;
  }

  // Two species' profiles "<dir>/.<name>_01" and "_02".
  void WriteProfiles(const std::string& name) { WriteProfiles(name, OutDir()); }
  // The final profiles of species 1 and 2, and with `simulation` their fixed-width profiles.
  void WriteProfiles(const std::string& name, const std::string& dir, int simulation = 0) {
    params_.Projectiles[0] = 1;
    params_.Projectiles[1] = 2;
    for (int s = 1; s <= 2; ++s) {
      Hist h;
      EXPECT_FALSE(h.Initialize(0, 1e10, 1e14));
      for (int i = 0; i < 50; ++i) h.Add(10.0 + 7.0 * i * s, 0.5, 0.0);
      h.MakeHisto();
      SaveHisto(dir, h, s, name, true, 50, 50);
      if (simulation > 0) {
        EXPECT_FALSE(
            WriteFixedWidthProfile(dir, simulation, s, MakeFixedWidthProfile(h, 1.0).Value()));
      }
    }
  }

  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
  std::string log_, standIn_;
  Parameters params_;
  PlotWindows windows_;
};

// Commands of one profile plot with its PostScript copy; with a display the screen terminal
// is x11, without one the terminal gnuplot started with is pushed and popped.
std::string ProfileCommands(const std::string& dir, const std::string& name,
                            const std::string& init, const std::string& plotText, const char* title,
                            bool display) {
  return std::string("set style data lines; set log y\n") + "set xlabel \"Depth (nm)\"\n" +
         "set ylabel \"Conc. (at/cm^3)\"\n" + title + init + "\n" + "plot \"" + dir + "/." + name +
         "_01\"" + plotText + ",\"" + dir + "/." + name + "_02\"" + plotText + "\n" +
         (display ? "" : "set term push\n") +
         "set term post portrait enh color solid \"Helvetica\" 8\n" +
         "set size 0.7,0.35; set format y \"10^{%T}\"\n" + "set output \"" + dir + "/" + name +
         ".ps\"\n" + "unset timestamp; set title; replot\n" +
         (display ? "set output; set term x11; unset timestamp; set title\n"
                  : "set output; set term pop; unset timestamp; set title\n") +
         "reset\n";
}

TEST_F(GnuplotTest, CommandsWithoutDisplay) {
  UseStandIn(false);
  params_.ShowHisto1D = 1;
  params_.REShow = 1;
  windows_.Open(params_, "runs/in put.txt");
  WriteProfiles("Histo1D.");
  EXPECT_FALSE(ShowFinalState1D(OutDir(), params_.Projectiles, windows_.Profiles, "Histo1D.",
                                "set grid", "t \"This work\"", 100));
  Hist h;
  EXPECT_FALSE(h.Initialize(1, 30.0, 1e13));
  ShowSplitDepths(OutDir(), h, 1, 100, windows_.SplitDepths);
  windows_.Close();

  const std::vector<Call> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string dir = OutDir();
  const std::string profile =
      ProfileCommands(dir, "Histo1D.", "set grid", "t \"This work\"",
                      "set title \"Trajectories = 50, Real ION = 25, Virtual ION = 50\"\n", false);
  const std::string split =
      "set title \"Split. zones = 4\"\n"
      "set xlabel \"Times\"\n"
      "set ylabel \"Depth (nm)\"\n"
      "unset log y\n"
      "set style data lines\n"
      "plot \"" +
      dir + "/RE_Depths.01\" notitle,\"" + dir + "/RE_Depths.01\" u 1:3 notitle,\"" + dir +
      "/RE_Depths.01\" u 1:4 notitle\n";
  int matched = 0;
  for (const Call& c : calls) {
    EXPECT_TRUE(c.args.empty());  // no window options without a display
    if (c.input == profile || c.input == split) ++matched;
  }
  EXPECT_EQ(matched, 2) << calls[0].input << "\n----\n" << calls[1].input;
}

TEST_F(GnuplotTest, WindowOptionsWithDisplay) {
  UseStandIn(true);  // the stand-in accepts the x11 terminal
  ASSERT_TRUE(GnuplotDisplayAvailable());
  params_.ShowHisto1D = 1;
  params_.REShow = 1;
  const std::string input = "odd \"name\" $(x) `y`.in";
  windows_.Open(params_, input);
  WriteProfiles("H");
  EXPECT_FALSE(ShowFinalState1D(OutDir(), params_.Projectiles, windows_.Profiles, "H", "", "", 1));
  Hist h;
  EXPECT_FALSE(h.Initialize(0, 30.0, 1e13));  // no split depths: a single curve
  ShowSplitDepths(OutDir(), h, 3, 5, windows_.SplitDepths);
  windows_.Close();

  // (The stand-in records the arguments after the program name.)
  std::vector<std::string> histogramArgs{
      "-font",      "8x16", "-geometry", "400x400+0+0",
      "-pointsize", "3",    "-title",    "DOPING_HISTOGRAM:" + input};
  std::vector<std::string> splitArgs = histogramArgs;
  splitArgs[3] = "350x400+400+100";
  splitArgs[7] = "SPLITTING_DEPTHS:" + input;
  const std::string dir = OutDir();
  int matched = 0;
  for (const Call& c : Calls()) {
    if (c.args == histogramArgs) {
      ++matched;
      EXPECT_EQ(c.input, ProfileCommands(dir, "H", "", "",
                                         "set title \"Trajectories = 50, Real ION = 25, "
                                         "Virtual ION = 50\"\n",
                                         true));
    } else if (c.args == splitArgs) {
      ++matched;
      EXPECT_NE(c.input.find("plot \"" + dir + "/RE_Depths.03\" notitle\n"), std::string::npos);
    }
  }
  EXPECT_EQ(matched, 2);
}

TEST_F(GnuplotTest, MissingGnuplotSkipsThePlots) {
  setenv("VYRANT_GNUPLOT", (root_ + "/no-such-gnuplot").c_str(), 1);
  params_.ShowHisto1D = 1;
  testing::internal::CaptureStderr();
  windows_.Open(params_, "x.in");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("plots are skipped"), std::string::npos);
  EXPECT_FALSE(windows_.Profiles.IsOpen());
  params_.Projectiles[0] = 1;  // no profile file either: nothing is read without a window
  EXPECT_FALSE(
      ShowFinalState1D(OutDir(), params_.Projectiles, windows_.Profiles, "Histo1D.", "", "", 1));
  WriteProfiles("P");
  EXPECT_FALSE(WriteProfilePng(Out("p.png"), {{Out(".P_01"), "B"}}, "t"));
  EXPECT_FALSE(fs::exists(Out("p.png")));
}

TEST_F(GnuplotTest, MissingProfileFileStopsThePlot) {
  UseStandIn(false);
  params_.ShowHisto1D = 1;
  windows_.Open(params_, "x.in");
  params_.Projectiles[0] = 3;
  const MaybeError error =
      ShowFinalState1D(OutDir(), params_.Projectiles, windows_.Profiles, "Histo1D.", "", "", 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Status, 300);
  EXPECT_EQ(error->Message,
            "# Error: ShowFinalState1D, File " + OutDir() + "/.Histo1D._03 not found\n");
}

TEST_F(GnuplotTest, FileNamesThatWouldChangeTheCommandAreNotSent) {
  UseStandIn(false);
  params_.ShowHisto1D = 1;
  windows_.Open(params_, "x.in");
  const std::string odd = root_ + "/D`touch hacked`";
  fs::create_directory(odd);
  WriteProfiles("H", odd);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ShowFinalState1D(odd, params_.Projectiles, windows_.Profiles, "H", "", "", 1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not passed to gnuplot"),
            std::string::npos);
  windows_.Close();
  for (const Call& c : Calls()) EXPECT_EQ(c.input, "");
}

TEST_F(GnuplotTest, PlotOnlyModeOpensAWindowPerSimulation) {
  UseStandIn(true);
  List<SimulationRecord> simulations;
  // The first simulation implants species 1 and 2, the second (an empty list) its default
  // projectile, species 2.
  for (int a = 1; a <= 2; ++a) {
    SimulationRecord r;
    if (a == 1) {
      r.Projectiles[0] = 1;
      r.Projectiles[1] = 2;
    } else {
      r.DefaultProjectile = 2;
    }
    simulations.Add(r);
    WriteProfiles(StringPrintf("Histo1D.%02d", a));
  }
  // Two key presses on standard input.
  const std::string keys = root_ + "/keys";
  std::ofstream(keys) << "\n\n";
  const int savedIn = dup(0);
  const int fd = open(keys.c_str(), O_RDONLY);
  dup2(fd, 0);
  close(fd);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ShowHistograms(OutDir(), simulations, params_, windows_));
  const std::string out = testing::internal::GetCapturedStdout();
  dup2(savedIn, 0);
  close(savedIn);
  clearerr(stdin);
  windows_.Close();

  EXPECT_EQ(out, "Implant 1. Press enter\nImplant 2. Press enter\n");
  int windows = 0;
  for (const Call& c : Calls()) {
    ASSERT_EQ(c.args.size(), 8u);
    EXPECT_EQ(c.args[3], "550x600+0+0");
    const std::string name = c.args[7].substr(std::strlen("HISTOGRAM: "));
    EXPECT_TRUE(name == "Histo1D.01" || name == "Histo1D.02") << c.args[7];
    EXPECT_NE(c.input.find("set output \"" + OutDir() + "/" + name + ".ps\""), std::string::npos);
    const bool speciesOne = c.input.find("/." + name + "_01") != std::string::npos;
    EXPECT_EQ(speciesOne, name == "Histo1D.01") << c.input;
    EXPECT_NE(c.input.find("/." + name + "_02"), std::string::npos) << c.input;
    ++windows;
  }
  EXPECT_EQ(windows, 2);
}

bool RealGnuplot() {
  unsetenv("VYRANT_GNUPLOT");
  return GnuplotHasTerminal("postscript");
}

bool StartsWith(const std::string& file, const std::string& magic) {
  std::ifstream in(file, std::ios::binary);
  std::string head(magic.size(), '\0');
  in.read(&head[0], head.size());
  return in && head == magic;
}

TEST_F(GnuplotTest, RealGnuplotWritesPostScriptAndPng) {
  if (!RealGnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  unsetenv("DISPLAY");
  params_.ShowHisto1D = 1;
  windows_.Open(params_, "real.in");
  ASSERT_TRUE(windows_.Profiles.IsOpen());
  WriteProfiles("Histo1D.");
  EXPECT_FALSE(ShowFinalState1D(OutDir(), params_.Projectiles, windows_.Profiles, "Histo1D.", "",
                                "t \"This work\"", 1));
  windows_.Close();
  const std::string ps = Out("Histo1D..ps");
  ASSERT_TRUE(fs::exists(ps));
  EXPECT_GT(fs::file_size(ps), 1000u);
  EXPECT_TRUE(StartsWith(ps, "%!PS-Adobe"));
  EXPECT_NE(ReadFile(ps).find("showpage\n%%Trailer"), std::string::npos);  // a complete file

  // The pictures: the final profiles of a simulation, and one without any concentration.
  WriteProfiles("Histo1D.03", OutDir(), 3);
  ASSERT_TRUE(WriteSimulationPng(OutDir(), params_.Projectiles, params_.Atoms, 3));
  EXPECT_TRUE(StartsWith(Out("profile_03.png"), "\x89PNG\r\n\x1a\n"));
  Hist empty;
  EXPECT_FALSE(empty.Initialize(0, 1e10, 1e14));
  empty.MakeHisto();
  SaveHisto(OutDir(), empty, 1, "E", true, 0, 0);
  EXPECT_FALSE(WriteProfilePng(Out("e.png"), {{Out(".E_01"), "B"}}, "empty"));
  EXPECT_FALSE(fs::exists(Out("e.png")));
}

}  // namespace
