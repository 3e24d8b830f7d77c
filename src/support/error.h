#pragma once
// Errors that library code returns instead of ending the process. The code that meets a failure
// (a table it cannot read or write, a target it cannot build) hands an Error back to its caller;
// the run layer (src/run, the tools, the tests) decides what happens: the program ends with
// Fatal(error), so the message and the exit status stay those of the failure.

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// One failure: the status the program exits with and the message it writes to standard error,
// as it stands (line end included).
struct Error {
  int Status = 0;
  std::string Message;
};

// The outcome of a step that yields no value: empty when it succeeded.
using MaybeError = std::optional<Error>;

// A line of a damaged file as an error message shows it: in double quotes, its first 40
// characters with every one that is not printable as "?", and "..." when it is longer.
inline std::string QuotedLine(const std::string& line) {
  constexpr std::size_t kShownCharacters = 40;
  std::string shown = "\"";
  for (char c : line.substr(0, kShownCharacters)) {
    shown += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
  }
  return shown + (line.size() > kShownCharacters ? "...\"" : "\"");
}

// Keeps `error` in `first` unless an earlier error is there: an object that goes on after a
// failure (returning a harmless value) reports the failure that came first.
inline void KeepFirstError(MaybeError& first, Error error) {
  if (!first) first = std::move(error);
}

// The outcome of a step that yields a value: the value, or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool Ok() const { return outcome_.index() == 0; }
  T& Value() { return std::get<0>(outcome_); }
  const T& Value() const { return std::get<0>(outcome_); }
  const Error& Failure() const { return std::get<1>(outcome_); }
  // The error as a MaybeError (empty on success), for callers that pass it on.
  MaybeError ErrorIfAny() const { return Ok() ? MaybeError() : MaybeError(Failure()); }

 private:
  std::variant<T, Error> outcome_;
};
