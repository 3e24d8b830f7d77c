#include "run/host_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

Error HostListError(const std::string& path, const std::string& what) {
  return Error{kBadHostList, "# Error: host list \"" + path + "\", " + what + "\n"};
}

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// A count as written: the whole number it is, -1 when it is not one, -2 when it is negative.
long ParseCount(const std::string& word) {
  const bool negative = word.size() > 1 && word[0] == '-';
  for (std::size_t k = negative ? 1 : 0; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') return -1;
  }
  if (negative) return -2;
  // More digits than any count: more than a run can have.
  return word.size() > 4 ? kMaxSlaves + 1 : std::strtol(word.c_str(), nullptr, 10);
}

}  // namespace

int HostList::Slaves() const {
  int total = 0;
  for (const HostEntry& e : Entries) total += e.Count;
  return total;
}

Result<HostList> ReadHostList(const std::string& path, int cores) {
  HostList list;
  std::ifstream in(path);
  if (!in) {
    if (errno != ENOENT) {
      return HostListError(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    list.Entries.push_back({"localhost", std::clamp(cores, 1, kMaxSlaves), 0});
    return list;
  }
  list.FromFile = true;
  // The words of the file with their lines.
  std::vector<std::pair<std::string, int>> words;
  std::string text;
  int lineNumber = 0;
  while (std::getline(in, text)) {
    ++lineNumber;
    std::istringstream line(text);
    for (std::string word; line >> word;) words.emplace_back(word, lineNumber);
  }
  if (words.empty()) {
    return HostListError(path, "is empty: write a host name and a number of slaves on each "
                               "line, for example \"localhost 2\"");
  }
  for (std::size_t k = 0; k < words.size(); k += 2) {
    const std::string& host = words[k].first;
    const int line = words[k].second;
    if (k + 1 == words.size()) {
      return HostListError(path, At(line) + "host \"" + host + "\" has no number of slaves");
    }
    const std::string& word = words[k + 1].first;
    const long count = ParseCount(word);
    if (count < 1 || count > kMaxSlaves) {
      const std::string why = count == -1   ? "is not a whole number"
                              : count == -2 ? "is negative"
                              : count == 0  ? "is no slave"
                                            : "is more than a run can have";
      return HostListError(path, At(words[k + 1].second) + "\"" + word + "\" slaves on \"" +
                                     host + "\" " + why + ": give a number of 1 to " +
                                     std::to_string(kMaxSlaves));
    }
    list.Entries.push_back({host, static_cast<int>(count), line});
    if (list.Slaves() > kMaxSlaves) {
      return HostListError(path, At(line) + std::to_string(list.Slaves()) +
                                     " slaves in all, more than the " +
                                     std::to_string(kMaxSlaves) + " a run can have");
    }
  }
  return list;
}

std::string DefaultHostListNote(const HostList& list) {
  const int n = list.Slaves();
  return "# No host list \"load\" here: " + std::to_string(n) + (n == 1 ? " slave" : " slaves") +
         " on localhost, one per core\n";
}
