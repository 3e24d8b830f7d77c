#include "support/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace {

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

Error NotWritten(const std::string& failure, const std::string& path, int status) {
  return Error{status, failure + path + ": " + std::strerror(errno) + "\n"};
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::initializer_list<ByteRange> parts) {
  return WriteFileAtomically(path, parts.begin(), parts.size());
}

bool WriteFileAtomically(const std::string& path, const ByteRange* parts, std::size_t count) {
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
  for (std::size_t i = 0; ok && i < count; ++i) ok = WriteAll(fd, parts[i].Data, parts[i].Size);
  if (::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(temporary.data(), path.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary.data());
    errno = error;
  }
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  return WriteFileAtomically(path, {ByteRange{content.data(), content.size()}});
}

MaybeError SaveResultFile(const std::string& path, std::initializer_list<ByteRange> parts,
                          const std::string& failure, int status) {
  if (!WriteFileAtomically(path, parts)) return NotWritten(failure, path, status);
  return std::nullopt;
}

MaybeError SaveResultFile(const std::string& path, const std::string& content,
                          const std::string& failure, int status) {
  return SaveResultFile(path, {ByteRange{content.data(), content.size()}}, failure, status);
}

MaybeError AppendResultFile(const std::string& path, const std::string& text,
                            const std::string& failure, int status) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return NotWritten(failure, path, status);
  struct stat before {};
  const bool known = ::fstat(fd, &before) == 0;
  bool ok = WriteAll(fd, text.data(), text.size());
  if (!ok && known) {
    // A line cut off by a full disk would be read as a value by the next reader. The reason
    // reported stays the write's.
    const int error = errno;
    const int cut = ::ftruncate(fd, before.st_size);
    (void)cut;
    errno = error;
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) return NotWritten(failure, path, status);
  return std::nullopt;
}
