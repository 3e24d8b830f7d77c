#pragma once
// Plots through gnuplot: the live windows of the depth profiles and of the split depths, their
// PostScript copies, and the plot-only mode that replays the final profiles of an earlier run.
//
// gnuplot is started without a shell; its executable is VYRANT_GNUPLOT when that is set, else
// "gnuplot" from PATH. With a display (DISPLAY set and gnuplot's x11 terminal present) the
// windows get the X11 options; without one gnuplot still runs the commands (so PostScript copies
// are made) with its own output discarded. When gnuplot cannot be started the plots are skipped.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/list.h"

struct Parameters;
struct SimulationRecord;

// A gnuplot child whose standard input takes the plot commands.
class GnuplotPipe {
 public:
  GnuplotPipe() = default;
  GnuplotPipe(const GnuplotPipe&) = delete;
  GnuplotPipe& operator=(const GnuplotPipe&) = delete;
  // A moved pipe hands its gnuplot over and is left closed.
  GnuplotPipe(GnuplotPipe&& other) noexcept { *this = std::move(other); }
  GnuplotPipe& operator=(GnuplotPipe&& other) noexcept;

  // Starts gnuplot for a window of the given geometry and title (font 8x16, point size 3).
  // A pipe that is already open is closed first.
  bool Start(const std::string& geometry, const std::string& title);
  bool IsOpen() const { return stream_ != nullptr; }
  // True when the window is drawn on an X11 display.
  bool HasDisplay() const { return display_; }
  // Writes the text as it stands.
  void Send(const std::string& text);
  // Flushes; a gnuplot that has ended closes the pipe, and later plots are skipped.
  void Flush();
  // Closes the command stream and waits for gnuplot to finish.
  void Close();

 private:
  std::FILE* stream_ = nullptr;
  pid_t pid_ = -1;
  bool display_ = false;
};

// The run's plot windows (master only): the depth profiles and the split depths.
class PlotWindows {
 public:
  GnuplotPipe Profiles;
  GnuplotPipe SplitDepths;

  // Run set-up: opens the depth-profile window when ShowHisto1D is set (geometry 400x400+0+0,
  // title "DOPING_HISTOGRAM:" + input file) and the split-depth window when REShow is set
  // (geometry 350x400+400+100, title "SPLITTING_DEPTHS:" + input file).
  void Open(const Parameters& params, const std::string& inputFile);
  // Starts a new depth-profile window; the one it replaces stays on screen until Close.
  bool ReplaceProfiles(const std::string& geometry, const std::string& title);
  // Closes every window, the replaced ones too (the run itself leaves them open to the end).
  void Close();

 private:
  std::vector<GnuplotPipe> replaced_;
};

// gnuplot executable: VYRANT_GNUPLOT when set and not empty, else "gnuplot".
std::string GnuplotExecutable();
// True when gnuplot can run and accepts `terminal` (for example "pngcairo").
bool GnuplotHasTerminal(const std::string& terminal);
// True when a plot window can be shown: DISPLAY is set and gnuplot has its x11 terminal.
bool GnuplotDisplayAvailable();
// Text that can stand inside a double-quoted gnuplot string without changing the command:
// no double quote, backquote (command substitution), backslash or line end.
bool SafeInGnuplotString(const std::string& text);

// Where a gnuplot text of the input goes: before the profile plot (GPInit[, set and unset
// commands separated by ";") or after each file name of the plot command (GPPlot[, one plot
// clause: a title, a style, a using expression).
enum class GnuplotTextUse { Commands, PlotClause };

// Why `text` must not be sent to gnuplot, or "" when it may. An input file passes between
// colleagues, so its gnuplot texts may change how the plots look and nothing else: no backquote
// (command substitution), no macro ("@"), no system(); commands are set and unset only, never of
// the options that write or read other files (output, print, table, loadpath, in any
// abbreviation gnuplot takes); a plot clause starts no other command (";") and no other plot
// (",", outside brackets); every quoted text is closed.
std::string UnsafeGnuplotText(const std::string& text, GnuplotTextUse use);

// The plot texts of the parameters (GPInit[ and GPPlot[) checked by UnsafeGnuplotText: the first
// that must not be sent is an error (status 604) naming the keyword, the text and the reason.
[[nodiscard]] MaybeError CheckGnuplotTexts(const Parameters& params);

// Plots the profiles "<dir>/.<name>_NN" of the species NN of a projectile list (kMaxProjectiles
// slots, up to the first empty one) on the depth-profile window `window` (nothing when it is
// closed); with a non-zero postScript flag also saves the plot as "<dir>/<name>.ps". A profile
// file that cannot be opened is an error (status 300): nothing is plotted.
[[nodiscard]] MaybeError ShowFinalState1D(const std::string& dir, const int* projectiles,
                                          GnuplotPipe& window, const std::string& name,
                                          const std::string& gpInit, const std::string& gpPlot,
                                          unsigned postScript);
// Saves the plot just drawn on `pipe` as PostScript "<dir>/<name>.ps".
void PlotToPostScript(const std::string& dir, GnuplotPipe& pipe, const std::string& name);
// Plots the split-depth history file `file` (one curve per split depth) on the split-depth
// window `window` (nothing when it is closed).
void PlotSplitDepths(GnuplotPipe& window, const std::string& file, int zones);

// Plot-only mode: for every simulation of `simulations`, a new depth-profile window with its
// final profiles "<dir>/.<name>_NN", a PostScript copy, and a wait for a key; stops at the
// first simulation whose profiles cannot be plotted, with its error.
[[nodiscard]] MaybeError ShowHistograms(const std::string& dir,
                                        const List<SimulationRecord>& simulations,
                                        const Parameters& params, PlotWindows& windows);
