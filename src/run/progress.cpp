#include "run/progress.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

constexpr double kRedrawSeconds = 1.0;
constexpr double kBytesPerKilobyte = 1000.0;

// "M:SS", or "H:MM:SS" from an hour on.
std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

bool IonLinesWanted(const char* value, bool terminal) {
  if (value == nullptr) return terminal;
  std::string word(value);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word != "0" && word != "off" && word != "no";
}

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal, unsigned total, double start,
                                 bool linesAbove)
    : out_(out),
      terminal_(terminal),
      linesAbove_(linesAbove),
      total_(total),
      start_(start),
      lastDraw_(start) {
  times_[0] = start;
  counts_[0] = 0;
}

std::string ProgressDisplay::Line(unsigned done, double now) const {
  // Rate since the oldest sample of the window; before the first drawing, since the start.
  const double seconds = now - times_[oldest_];
  const double rate = seconds > 0.0 ? (done - counts_[oldest_]) / seconds : 0.0;
  const double percent = total_ > 0 ? 100.0 * done / total_ : 100.0;
  const std::string left =
      done >= total_ ? "0:00" : (rate > 0.0 ? Duration((total_ - done) / rate) : "-:--");
  char text[128];
  std::snprintf(text, sizeof text, "# %u/%u ions (%.0f %%)  %.1f ions/s  %s left", done, total_,
                percent, rate, left.c_str());
  return text;
}

void ProgressDisplay::Update(unsigned done, double now) {
  if (!terminal_) return;
  if (now - lastDraw_ < kRedrawSeconds) {
    // The ion line just written covered the line: the same text again, below it.
    if (linesAbove_ && drawn_) out_ << "\r\033[K" << line_ << "\r" << std::flush;
    return;
  }
  lastDraw_ = now;
  // The window: the newest sample replaces the oldest once it is full.
  if (samples_ == kWindow) {
    oldest_ = (oldest_ + 1) % kWindow;
    --samples_;
  }
  const int slot = (oldest_ + samples_) % kWindow;
  times_[slot] = now;
  counts_[slot] = done;
  ++samples_;
  line_ = Line(done, now);
  out_ << "\r\033[K" << line_ << "\r" << std::flush;
  drawn_ = true;
}

void ProgressDisplay::Finish(unsigned done, double now, double bytes) {
  const double seconds = now - start_;
  char text[160];
  std::snprintf(text, sizeof text,
                "# %u ions collected in %.1f s: %.1f ions/s, %.2f kB of messages per ion", done,
                seconds, seconds > 0.0 ? done / seconds : 0.0,
                done > 0 ? bytes / done / kBytesPerKilobyte : 0.0);
  if (drawn_) out_ << "\r\033[K";
  out_ << text << "\n" << std::flush;
}
