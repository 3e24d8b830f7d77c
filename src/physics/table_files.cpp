#include "physics/table_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

namespace {

constexpr char kMagic[8] = {'V', 'Y', 'R', 'T', 'A', 'B', 'L', 'E'};

struct TableHeader {
  char Magic[8];
  std::uint32_t Kind;
  std::uint32_t Version;
  std::uint64_t PayloadBytes;
  std::uint64_t Checksum;
};
static_assert(sizeof(TableHeader) == kTableHeaderBytes, "the header has no padding");

// FNV-1a, 64 bits (Fowler, Noll, Vo): offset basis 14695981039346656037, prime 1099511628211.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t Checksum(std::uint64_t hash, const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnvPrime;
  return hash;
}

std::string DirectoryFrom(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::string(value) : std::string("./");
}

}  // namespace

std::uint64_t ContentChecksum(const void* data, std::size_t size) {
  return Checksum(kFnvOffset, data, size);
}

bool FileChecksum(const std::string& path, std::uint64_t* checksum) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::uint64_t hash = kFnvOffset;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    hash = Checksum(hash, block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return false;
  *checksum = hash;
  return true;
}

TableLock::TableLock(const std::string& path) : lockPath_(path + ".lock") {
  // The holder removes the lock file before it unlocks: a process that got the lock on a file
  // that is no longer the one at the path opens it anew.
  for (;;) {
    const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX) != 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return;
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(lockPath_.c_str(), &named) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      fd_ = fd;
      return;
    }
    close(fd);
  }
}

TableLock::~TableLock() {
  if (fd_ < 0) return;
  unlink(lockPath_.c_str());
  close(fd_);
}

std::string FileStamp(const std::string& path) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0) return "";
  return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino) + ":" +
         std::to_string(s.st_size) + ":" + std::to_string(s.st_mtim.tv_sec) + "." +
         std::to_string(s.st_mtim.tv_nsec);
}

std::string DirectoryOfPrefix(const std::string& prefix) {
  if (!prefix.empty() && prefix.back() == '/') return prefix;
  const std::size_t slash = prefix.rfind('/');
  return slash == std::string::npos ? std::string(".") : prefix.substr(0, slash + 1);
}

bool TableDirectoryWritable(const std::string& prefix) {
  return access(DirectoryOfPrefix(prefix).c_str(), W_OK | X_OK) == 0;
}

std::string TablesDirectory() { return DirectoryFrom("TABLES3DDIR"); }
std::string DensityDirectory() { return DirectoryFrom("EDTDIR"); }

bool WriteTableFile(const std::string& path, TableKind kind, std::uint32_t version,
                    const std::vector<ByteRange>& payload) {
  TableHeader header{};
  std::memcpy(header.Magic, kMagic, sizeof kMagic);
  header.Kind = static_cast<std::uint32_t>(kind);
  header.Version = version;
  header.PayloadBytes = 0;
  header.Checksum = kFnvOffset;
  for (const ByteRange& part : payload) {
    header.PayloadBytes += part.Size;
    header.Checksum = Checksum(header.Checksum, part.Data, part.Size);
  }
  std::vector<ByteRange> parts = {{&header, sizeof header}};
  parts.insert(parts.end(), payload.begin(), payload.end());
  return WriteFileAtomically(path, parts.data(), parts.size());
}

TableRead ReadTableFile(const std::string& path, TableKind kind, std::uint32_t version,
                        std::size_t expectedBytes, std::vector<char>* payload,
                        std::ostream* report) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return TableRead::Missing;
  const std::streamoff fileBytes = in.tellg();
  in.seekg(0);
  TableHeader header{};
  const bool headed = fileBytes >= static_cast<std::streamoff>(sizeof header) &&
                      in.read(reinterpret_cast<char*>(&header), sizeof header) &&
                      std::memcmp(header.Magic, kMagic, sizeof kMagic) == 0;
  const std::uint64_t bytes = fileBytes > 0 ? static_cast<std::uint64_t>(fileBytes) : 0;
  std::string reason;
  if (bytes == 0) {
    reason = "empty file";
  } else if (!headed) {
    reason = "no table header: an older or foreign file";
  } else if (header.Kind != static_cast<std::uint32_t>(kind)) {
    reason = "a table of kind " + std::to_string(header.Kind) + ", not " +
             std::to_string(static_cast<std::uint32_t>(kind));
  } else if (header.Version != version) {
    reason = "format version " + std::to_string(header.Version) + ", not " +
             std::to_string(version);
  } else if (header.PayloadBytes != bytes - sizeof header ||
             (expectedBytes != 0 && header.PayloadBytes != expectedBytes)) {
    reason = std::to_string(bytes - sizeof header) + " bytes of table, " +
             std::to_string(expectedBytes != 0 ? expectedBytes : header.PayloadBytes) +
             " expected";
  } else {
    payload->resize(header.PayloadBytes);
    if (!in.read(payload->data(), static_cast<std::streamsize>(payload->size()))) {
      reason = "unreadable";
    } else if (Checksum(kFnvOffset, payload->data(), payload->size()) != header.Checksum) {
      reason = "checksum mismatch";
    }
  }
  if (!reason.empty()) {
    payload->clear();
    if (report != nullptr) ReportUnusableTable(*report, path, reason);
    return TableRead::Unusable;
  }
  return TableRead::Usable;
}

TableOrigin ReadOrMakeTable(const std::string& path, TableKind kind, std::uint32_t version,
                            std::size_t expectedBytes,
                            const std::function<bool(const std::vector<char>& payload)>& use,
                            const std::function<bool(std::vector<ByteRange>* save)>& make,
                            std::ostream* report) {
  std::vector<char> payload;
  const std::string before = FileStamp(path);
  if (ReadTableFile(path, kind, version, expectedBytes, &payload, report) == TableRead::Usable &&
      use(payload)) {
    return TableOrigin::Read;
  }
  // Without a lock (a directory that cannot be written) the table is still made and used; only
  // its file cannot be saved.
  const TableLock lock(path);
  if (lock.Held() && FileStamp(path) != before &&
      ReadTableFile(path, kind, version, expectedBytes, &payload, nullptr) == TableRead::Usable &&
      use(payload)) {
    return TableOrigin::Read;
  }
  std::vector<ByteRange> save;
  if (!make(&save)) return TableOrigin::NotMade;
  return WriteTableFile(path, kind, version, save) ? TableOrigin::Made : TableOrigin::NotSaved;
}

TableOrigin ReadOrMakeTable(const std::string& path, TableKind kind, std::uint32_t version,
                            void* table, std::size_t bytes, const std::function<void()>& make,
                            std::ostream* report) {
  return ReadOrMakeTable(
      path, kind, version, bytes,
      [&](const std::vector<char>& payload) {
        std::memcpy(table, payload.data(), bytes);
        return true;
      },
      [&](std::vector<ByteRange>* save) {
        make();
        *save = {{table, bytes}};
        return true;
      },
      report);
}

void ReportUnusableTable(std::ostream& out, const std::string& path, const std::string& reason) {
  out << "# Table " << path << " is not usable (" << reason << "): it is made again\n"
            << std::flush;
}
