#include "results/gnuplot.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "input/parameters.h"
#include "input/target_description.h"
#include "results/child_process.h"
#include "results/text_format.h"

namespace {

void CloseStream(std::FILE* stream, pid_t pid) {
  if (stream != nullptr) std::fclose(stream);
  WaitChild(pid);
}

std::string DisplayName() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? std::string(d) : std::string();
}

}  // namespace

std::string GnuplotExecutable() {
  const char* e = std::getenv("VYRANT_GNUPLOT");
  return e != nullptr && e[0] != '\0' ? std::string(e) : std::string("gnuplot");
}

bool GnuplotHasTerminal(const std::string& terminal) {
  // One probe per executable and terminal: "gnuplot -e 'set term T'" fails for an unknown one.
  static std::map<std::string, bool> known;
  const std::string exe = GnuplotExecutable();
  const std::string key = exe + '\n' + terminal;
  const auto it = known.find(key);
  if (it != known.end()) return it->second;
  ChildProcess child;
  bool ok = false;
  if (StartChild({exe, "-e", "set term " + terminal}, false, true, true, &child)) {
    ok = WaitChild(child.Pid) == 0;
  }
  known[key] = ok;
  return ok;
}

bool GnuplotDisplayAvailable() {
  return !DisplayName().empty() && GnuplotHasTerminal("x11");
}

bool SafeInGnuplotString(const std::string& text) {
  return text.find_first_of("\"`\\\n\r") == std::string::npos;
}

GnuplotPipe& GnuplotPipe::operator=(GnuplotPipe&& other) noexcept {
  if (this != &other) {
    Close();
    stream_ = std::exchange(other.stream_, nullptr);
    pid_ = std::exchange(other.pid_, -1);
    display_ = std::exchange(other.display_, false);
  }
  return *this;
}

bool GnuplotPipe::Start(const std::string& geometry, const std::string& title) {
  Close();
  display_ = GnuplotDisplayAvailable();
  std::vector<std::string> argv{GnuplotExecutable()};
  if (display_) {
    argv.insert(argv.end(),
                {"-font", "8x16", "-geometry", geometry, "-pointsize", "3", "-title", title});
  }
  // Without a display gnuplot draws on no terminal and only warns about it: its output is
  // discarded, the PostScript copies are still written.
  ChildProcess child;
  if (!StartChild(argv, true, !display_, !display_, &child)) {
    std::cerr << "# gnuplot (" << argv[0] << ") could not be started: plots are skipped\n";
    return false;
  }
  stream_ = fdopen(child.Stdin, "w");
  if (stream_ == nullptr) {
    close(child.Stdin);
    WaitChild(child.Pid);
    return false;
  }
  pid_ = child.Pid;
  return true;
}

void GnuplotPipe::Send(const std::string& text) {
  if (stream_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), stream_);
  if (std::ferror(stream_)) Close();
}

void GnuplotPipe::Flush() {
  if (stream_ == nullptr) return;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) Close();
}

void GnuplotPipe::Close() {
  if (stream_ == nullptr && pid_ <= 0) return;
  CloseStream(stream_, pid_);
  stream_ = nullptr;
  pid_ = -1;
}

void PlotWindows::Open(const Parameters& params, const std::string& inputFile) {
  if (params.ShowHisto1D) Profiles.Start("400x400+0+0", "DOPING_HISTOGRAM:" + inputFile);
  if (params.REShow) SplitDepths.Start("350x400+400+100", "SPLITTING_DEPTHS:" + inputFile);
}

bool PlotWindows::ReplaceProfiles(const std::string& geometry, const std::string& title) {
  if (Profiles.IsOpen()) replaced_.push_back(std::move(Profiles));
  return Profiles.Start(geometry, title);
}

void PlotWindows::Close() {
  Profiles.Close();
  SplitDepths.Close();
  for (GnuplotPipe& pipe : replaced_) pipe.Close();
  replaced_.clear();
}

void PlotToPostScript(const std::string& dir, GnuplotPipe& pipe, const std::string& name) {
  const std::string file = OutputPath(dir, name + ".ps");
  if (!pipe.IsOpen()) return;
  if (!SafeInGnuplotString(file)) {
    std::cerr << "# PlotToPostScript, file name not passed to gnuplot: " << file << "\n";
    return;
  }
  // Without the x11 terminal the screen terminal gnuplot started with is kept and restored.
  if (!pipe.HasDisplay()) pipe.Send("set term push\n");
  pipe.Send("set term post portrait enh color solid \"Helvetica\" 8\n");
  // gnuplot receives a single percent sign: exponent labels on the logarithmic axis.
  pipe.Send("set size 0.7,0.35; set format y \"10^{%T}\"\n");
  pipe.Send("set output \"" + file + "\"\n");
  pipe.Send("unset timestamp; set title; replot\n");
  // Closing the output completes the PostScript file; then back to the screen terminal.
  if (pipe.HasDisplay()) {
    pipe.Send("set output; set term x11; unset timestamp; set title\n");
  } else {
    pipe.Send("set output; set term pop; unset timestamp; set title\n");
  }
  pipe.Flush();
}

MaybeError ShowFinalState1D(const std::string& dir, const int* projectiles, GnuplotPipe& window,
                            const std::string& name, const std::string& gpInit,
                            const std::string& gpPlot, unsigned postScript) {
  if (!window.IsOpen()) return std::nullopt;
  std::vector<std::string> files;
  int trajectories = 0;
  double realIons = 0.0;
  double virtualIons = 0.0;
  for (int i = 0; i < kMaxProjectiles && projectiles[i] != 0; ++i) {
    const std::string file =
        OutputPath(dir, StringPrintf(".%s_%02d", name.c_str(), projectiles[i]));
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return Error{300, "# Error: ShowFinalState1D, File " + file + " not found\n"};
    char mark = 0;
    if (std::fscanf(f, "%c %d %lf %lf\n", &mark, &trajectories, &realIons, &virtualIons) != 4) {
      trajectories = 0;
      realIons = virtualIons = 0.0;
    }
    std::fclose(f);
    if (!SafeInGnuplotString(file)) {
      std::cerr << "# ShowFinalState1D, file name not passed to gnuplot: " << file << "\n";
      return std::nullopt;
    }
    files.push_back(file);
  }
  if (files.empty()) return std::nullopt;
  window.Send("set style data lines; set log y\n");
  window.Send("set xlabel \"Depth (nm)\"\n");
  window.Send("set ylabel \"Conc. (at/cm^3)\"\n");
  window.Send(StringPrintf("set title \"Trajectories = %d, Real ION = %g, Virtual ION = %g\"\n",
                           trajectories, realIons, virtualIons));
  window.Send(gpInit + "\n");
  std::string plot = "plot ";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) plot += ",";
    plot += "\"" + files[i] + "\"" + gpPlot;
  }
  window.Send(plot + "\n");
  window.Flush();
  if (postScript != 0) PlotToPostScript(dir, window, name);
  window.Send("reset\n");
  window.Flush();
  return std::nullopt;
}

void PlotSplitDepths(GnuplotPipe& window, const std::string& file, int zones) {
  if (!window.IsOpen()) return;
  if (!SafeInGnuplotString(file)) {
    std::cerr << "# ShowSplitDepths, file name not passed to gnuplot: " << file << "\n";
    return;
  }
  window.Send(StringPrintf("set title \"Split. zones = %d\"\n", zones + 1));
  window.Send("set xlabel \"Times\"\n");
  window.Send("set ylabel \"Depth (nm)\"\n");
  window.Send("unset log y\n");
  window.Send("set style data lines\n");
  std::string plot = "plot \"" + file + "\" notitle";
  for (int k = 1; k < zones; ++k)
    plot += StringPrintf(",\"%s\" u 1:%d notitle", file.c_str(), k + 2);
  window.Send(plot + "\n");
  window.Flush();
}

MaybeError ShowHistograms(const std::string& dir, const List<SimulationRecord>& simulations,
                          const Parameters& params, PlotWindows& windows) {
  int a = 0;
  for (const SimulationRecord& record : simulations) {
    ++a;
    // The simulation's species, the default projectile when its list is empty.
    int projectiles[kMaxProjectiles];
    std::copy(record.Projectiles, record.Projectiles + kMaxProjectiles, projectiles);
    if (projectiles[0] == 0) projectiles[0] = record.DefaultProjectile;
    const std::string name = StringPrintf("%s%02d", params.HSTFile, a);
    windows.ReplaceProfiles("550x600+0+0", "HISTOGRAM: " + name);
    MaybeError error = ShowFinalState1D(dir, projectiles, windows.Profiles, name,
                                        params.GPInit, params.GPPlot, 1);
    if (error) return error;
    std::cout << "Implant " << a << ". Press enter\n" << std::flush;
    std::getchar();
  }
  return std::nullopt;
}
