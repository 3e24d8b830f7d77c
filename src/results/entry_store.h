#pragma once
// Records kept out of the process's memory: an append-only sequence of fixed-size records in an
// unnamed temporary file (std::tmpfile, in the system's temporary directory; removed when it is
// closed or the process ends, however it ends), written through a buffer of a fixed size and
// read back in order.
//
// The master keeps every ion copy of the simulation in progress in such stores: the depth
// histograms need them whenever the deepest copy moves their bins, and the 3D histograms and the
// coordinates file are written from them at the end of the simulation. Kept in lists, they made
// the master grow by 80 bytes per ion (about 1 GB for ten million ions); kept here, its memory
// stays flat, and the temporary files take the bytes instead (24 + 40 per ion copy).

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/error.h"

// Records buffered before they are written [records]: 64 kB of the largest record kept.
constexpr std::size_t kStoreBufferRecords = 1600;

template <typename T>
class EntryStore {
  static_assert(std::is_trivially_copyable_v<T>, "records are written as bytes");

 public:
  EntryStore() = default;
  // A store that takes at most `limit` records: an addition beyond fails as on a full disk (for
  // tests of that failure).
  explicit EntryStore(std::size_t limit) : limit_(limit) {}
  ~EntryStore() { Close(); }
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;
  EntryStore(EntryStore&& other) noexcept { *this = std::move(other); }
  EntryStore& operator=(EntryStore&& other) noexcept {
    if (this != &other) {
      Close();
      file_ = std::exchange(other.file_, nullptr);
      buffer_ = std::move(other.buffer_);
      count_ = std::exchange(other.count_, 0);
      written_ = std::exchange(other.written_, 0);
      failure_ = std::move(other.failure_);
      limit_ = other.limit_;
    }
    return *this;
  }

  // Empties the store (its file goes) and forgets an earlier failure.
  void Clear() {
    Close();
    buffer_.clear();
    count_ = written_ = 0;
    failure_.reset();
  }

  // Appends a copy. When the record cannot be kept (the temporary file cannot be made or
  // written), it is lost and Failure says why; the store takes nothing more.
  void Add(const T& e) {
    if (failure_) return;
    if (count_ >= limit_) {
      Fail("written", EFBIG);
      return;
    }
    if (buffer_.capacity() == 0) buffer_.reserve(kStoreBufferRecords);
    buffer_.push_back(e);
    ++count_;
    if (buffer_.size() == kStoreBufferRecords) WriteBuffer();
  }

  // Number of records added since the last Clear (those lost to a failure included).
  std::size_t Count() const { return count_; }

  // The first failure to keep or read back a record (status 301), if any.
  const MaybeError& Failure() const { return failure_; }

  // Calls `visit`(record) for the records `first` .. Count() - 1 in the order they were added;
  // false (and Failure set) when they cannot be read back.
  template <typename Visit>
  bool ForEach(Visit&& visit, std::size_t first = 0) const {
    if (failure_) return false;
    if (first < written_) {
      if (std::fseek(file_, static_cast<long>(first * sizeof(T)), SEEK_SET) != 0) {
        return Fail("read", errno);
      }
      std::vector<T> chunk(kStoreBufferRecords);
      for (std::size_t at = first; at < written_;) {
        const std::size_t want = std::min(chunk.size(), written_ - at);
        if (std::fread(chunk.data(), sizeof(T), want, file_) != want) return Fail("read", EIO);
        for (std::size_t k = 0; k < want; ++k) visit(chunk[k]);
        at += want;
      }
    }
    for (std::size_t k = first > written_ ? first - written_ : 0; k < buffer_.size(); ++k) {
      visit(buffer_[k]);
    }
    return true;
  }

 private:
  void Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  // Records the failure to keep the records (`what` is "written" or "read") and returns false.
  bool Fail(const char* what, int error) const {
    if (!failure_) {
      failure_ = Error{301, std::string("# Error: EntryStore, the ion copies of the simulation "
                                        "cannot be ") +
                                what + " in a temporary file: " + std::strerror(error) + "\n"};
    }
    return false;
  }

  // Moves the buffered records to the end of the file (made on first use).
  void WriteBuffer() {
    if (file_ == nullptr) {
      file_ = std::tmpfile();
      if (file_ == nullptr) {
        Fail("written", errno);
        return;
      }
    }
    if (std::fseek(file_, 0, SEEK_END) != 0 ||
        std::fwrite(buffer_.data(), sizeof(T), buffer_.size(), file_) != buffer_.size() ||
        std::fflush(file_) != 0) {
      Fail("written", errno);
      return;
    }
    written_ += buffer_.size();
    buffer_.clear();
  }

  std::FILE* file_ = nullptr;
  std::vector<T> buffer_;    // records not written yet (those after written_)
  std::size_t count_ = 0;    // records added
  std::size_t written_ = 0;  // records in the file
  mutable MaybeError failure_;
  std::size_t limit_ = static_cast<std::size_t>(-1);
};
