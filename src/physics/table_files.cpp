#include "physics/table_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string DirectoryFrom(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::string(value) : std::string("./");
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string TablesDirectory() { return DirectoryFrom("TABLES3DDIR"); }
std::string DensityDirectory() { return DirectoryFrom("EDTDIR"); }

bool WriteFileAtomically(const std::string& path, std::initializer_list<ByteRange> parts) {
  // The temporary name extends the final one, so it lands in the same directory (rename is
  // atomic only within one file system) whatever the prefix looks like.
  std::vector<char> temporary(path.begin(), path.end());
  const char suffix[] = ".tmpXXXXXX";
  temporary.insert(temporary.end(), suffix, suffix + sizeof(suffix));
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;

  // mkstemp creates the file readable by its owner only; give it the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  for (const ByteRange& part : parts) {
    if (!ok) break;
    ok = WriteAll(fd, part.Data, part.Size);
  }
  if (::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temporary.data(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.data());
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  return WriteFileAtomically(path, {ByteRange{content.data(), content.size()}});
}
