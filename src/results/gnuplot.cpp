#include "results/gnuplot.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "input/parameters.h"
#include "input/target_description.h"
#include "results/child_process.h"
#include "results/histogram.h"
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

namespace {

// Status of a value no simulation can run with (or may use).
constexpr int kValueRefused = 604;

bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// True when `word` is an abbreviation gnuplot may take for `name`: a non-empty start of it.
// Every start counts, the shortest included, so that no abbreviation gnuplot accepts slips by.
bool MayAbbreviate(const std::string& word, const std::string& name) {
  return !word.empty() && word.size() <= name.size() && name.compare(0, word.size(), word) == 0;
}

// One command of a GPInit[ text, already split at ";": its words outside quoted texts. Only set
// and unset are taken (gnuplot: "se$t", "uns$et"), never of an option that names other files.
std::string UnsafeCommand(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  const std::string& command = words[0];
  const bool set = command.size() >= 2 && MayAbbreviate(command, "set");
  const bool unset = command.size() >= 3 && MayAbbreviate(command, "unset");
  if (!set && !unset) {
    return "only set and unset commands are taken, not \"" + command + "\"";
  }
  if (words.size() < 2) return "";
  for (const char* option : {"output", "print", "table", "loadpath"}) {
    if (MayAbbreviate(words[1], option)) {
      return std::string("the ") + option + " of gnuplot would write or read other files";
    }
  }
  return "";
}

// Reads the header of a depth profile file as SaveHisto writes it ("# trajectories realIons
// virtualIons backscattered", then 100 rows of four numbers) into the numbers shown in the
// plot's title. A file that is missing (status 300) or is not such a profile (status 300, naming
// the line) is an error: gnuplot would draw nothing from it without a word.
MaybeError ReadProfileHeader(const std::string& file, int* trajectories, double* realIons,
                             double* virtualIons) {
  std::ifstream in(file);
  if (!in) return Error{300, "# Error: ShowFinalState1D, File " + file + " not found\n"};
  const auto damaged = [&](int line, const std::string& what) {
    return Error{300, "# Error: ShowFinalState1D, " + file + " line " + std::to_string(line) +
                          ": " + what + "; it is not a depth profile of this program\n"};
  };
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  std::string mark;
  double backscattered = 0.0;
  if (!(header >> mark >> *trajectories >> *realIons >> *virtualIons >> backscattered) ||
      mark != "#") {
    return damaged(1, "the header \"# trajectories real-ions virtual-ions backscattered\" is "
                      "missing");
  }
  int rows = 0;
  int number = 1;  // of the line read last
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream row(line);
    double v[4];
    std::string rest;
    if (!(row >> v[0] >> v[1] >> v[2] >> v[3]) || (row >> rest) ||
        !std::all_of(v, v + 4, [](double x) { return std::isfinite(x); })) {
      return damaged(number, "not a row of four numbers (depth, concentration, lower, upper)");
    }
    if (++rows > kHistogramBins) return damaged(number, "more than 100 rows");
  }
  if (rows < kHistogramBins) {
    return damaged(number + 1, "the file ends after " + std::to_string(rows) + " of the 100 rows");
  }
  return std::nullopt;
}

}  // namespace

std::string UnsafeGnuplotText(const std::string& text, GnuplotTextUse use) {
  std::vector<std::string> words;  // of the current command, outside quoted texts
  int depth = 0;                   // brackets open: (, [ or {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') return "a backquote runs a shell command";
    if (c == '"' || c == '\'') {
      // A quoted text: backslash escapes in double quotes, '' for a quote in single quotes.
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (text[j] == '`') return "a backquote runs a shell command";
        if (c == '"' && text[j] == '\\') {
          ++j;
        } else if (text[j] == c) {
          if (c == '\'' && j + 1 < text.size() && text[j + 1] == '\'') {
            ++j;
          } else {
            break;
          }
        }
      }
      if (j >= text.size()) return "a quoted text is not closed";
      i = j;
      continue;
    }
    if (c == '@') return "\"@\" expands a macro";
    if (c == '!' && words.empty() && use == GnuplotTextUse::Commands) {
      return "\"!\" runs a shell command";
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    if (c == ';') {
      if (use == GnuplotTextUse::PlotClause) return "\";\" starts another command";
      if (std::string why = UnsafeCommand(words); !why.empty()) return why;
      words.clear();
      depth = 0;
      continue;
    }
    if (c == ',' && depth == 0 && use == GnuplotTextUse::PlotClause) {
      return "\",\" starts another plot";
    }
    if (IsWordCharacter(c)) {
      std::size_t j = i;
      while (j < text.size() && IsWordCharacter(text[j])) ++j;
      const std::string word = text.substr(i, j - i);
      if (word == "system") return "system() runs a shell command";
      words.push_back(word);
      i = j - 1;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      words.push_back(std::string(1, c));
    }
  }
  return use == GnuplotTextUse::Commands ? UnsafeCommand(words) : "";
}

MaybeError CheckGnuplotTexts(const Parameters& params) {
  struct PlotText {
    const char* Keyword;
    const char* Text;
    GnuplotTextUse Use;
  };
  const PlotText texts[] = {{"GPInit[", params.GPInit, GnuplotTextUse::Commands},
                            {"GPPlot[", params.GPPlot, GnuplotTextUse::PlotClause}};
  for (const auto& [keyword, text, use] : texts) {
    const std::string why = UnsafeGnuplotText(text, use);
    if (why.empty()) continue;
    return Error{kValueRefused, std::string("# Error: ReadInput, ") + keyword + " " + text +
                                    "]: " + why + "; the plot texts of an input may only set "
                                    "how the plots look\n"};
  }
  return std::nullopt;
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
    if (MaybeError error = ReadProfileHeader(file, &trajectories, &realIons, &virtualIons)) {
      return error;
    }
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
