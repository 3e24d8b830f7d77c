#pragma once
// Progress of a simulation's collection on the master's standard error: the ions collected of
// the total, ions per second over the last few seconds and the time left, redrawn in place about
// once a second when standard error is a terminal, and one summary line at the end.
//
// The drawn line ends with a carriage return and is shorter than an ion line. When the ion lines
// go to the same terminal, each one writes over the progress line, which is therefore drawn
// again below it after every ion: the ion lines scroll above, the progress line stays last.

#include <array>
#include <ostream>
#include <string>

// Name of the environment variable that switches the per-ion lines off.
constexpr const char* kIonLinesVariable = "VYRANT_ION_LINES";
// Whether the per-ion lines are wanted, given the value of VYRANT_ION_LINES (nullptr when
// unset) and whether standard output is a terminal: "0", "off" and "no" (in any case) switch
// them off, any other value on; unset, they are on only on a terminal (a log of a long run
// would be all ion lines).
bool IonLinesWanted(const char* value, bool terminal);

class ProgressDisplay {
 public:
  // `terminal`: redraw in place while collecting (else only the summary); `total`: the number
  // of ions to collect; `start`: wall-clock seconds at the start of the collection;
  // `linesAbove`: ion lines write over the progress line, which is then drawn again after
  // every ion (with the rate of the last drawing a second apart).
  ProgressDisplay(std::ostream& out, bool terminal, unsigned total, double start,
                  bool linesAbove = false);

  // `done` ions collected at wall-clock time `now` [s]; redraws when a second has passed.
  void Update(unsigned done, double now);
  // Ends the display with the summary line:
  // "# <done> ions collected in <t> s: <rate> ions/s, <size> kB of messages per ion".
  void Finish(unsigned done, double now, double bytes);

  // Text of the progress line: "# <done>/<total> ions (<percent> %)  <rate> ions/s  <time> left".
  std::string Line(unsigned done, double now) const;

 private:
  static constexpr int kWindow = 6;  // samples, one per drawing: the rate of the last 5 s

  std::ostream& out_;
  bool terminal_;
  bool linesAbove_;
  std::string line_;  // the line last drawn
  unsigned total_;
  double start_;
  double lastDraw_;
  bool drawn_ = false;
  std::array<double, kWindow> times_{};
  std::array<unsigned, kWindow> counts_{};
  int samples_ = 1;  // samples held, the oldest at oldest_
  int oldest_ = 0;
};
