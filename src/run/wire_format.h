#pragma once
// Where the items of a message of the run's protocol go and where they come from, whatever
// carries the message: PVM's pack and unpack calls (its own buffers and encodings), or a byte
// buffer that MPI sends as it is. Items are written and read in the same order, a group of one
// kind at a time.

#include <cstddef>
#include <cstring>
#include <vector>

class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  virtual void Ints(const int* values, int count) = 0;
  virtual void Doubles(const double* values, int count) = 0;
  virtual void Floats(const float* values, int count) = 0;
  virtual void Shorts(const short* values, int count) = 0;
  virtual void Bytes(const char* values, int count) = 0;
  virtual void ULongs(const unsigned long* values, int count) = 0;
};

// Each returns false when the message ends before `count` items of that kind.
class MessageReader {
 public:
  virtual ~MessageReader() = default;
  virtual bool Ints(int* values, int count) = 0;
  virtual bool Doubles(double* values, int count) = 0;
  virtual bool Floats(float* values, int count) = 0;
  virtual bool Shorts(short* values, int count) = 0;
  virtual bool Bytes(char* values, int count) = 0;
  virtual bool ULongs(unsigned long* values, int count) = 0;
};

// PVM's active send buffer and active receive buffer.
class PvmWriter : public MessageWriter {
 public:
  void Ints(const int* values, int count) override;
  void Doubles(const double* values, int count) override;
  void Floats(const float* values, int count) override;
  void Shorts(const short* values, int count) override;
  void Bytes(const char* values, int count) override;
  void ULongs(const unsigned long* values, int count) override;
};

class PvmReader : public MessageReader {
 public:
  bool Ints(int* values, int count) override;
  bool Doubles(double* values, int count) override;
  bool Floats(float* values, int count) override;
  bool Shorts(short* values, int count) override;
  bool Bytes(char* values, int count) override;
  bool ULongs(unsigned long* values, int count) override;
};

// The items as they are in memory, one after the other (the hosts of one MPI job share one data
// format).
class ByteWriter : public MessageWriter {
 public:
  void Clear() { bytes_.clear(); }
  std::vector<char>& Data() { return bytes_; }
  void Ints(const int* values, int count) override { Append(values, count); }
  void Doubles(const double* values, int count) override { Append(values, count); }
  void Floats(const float* values, int count) override { Append(values, count); }
  void Shorts(const short* values, int count) override { Append(values, count); }
  void Bytes(const char* values, int count) override { Append(values, count); }
  void ULongs(const unsigned long* values, int count) override { Append(values, count); }

 private:
  template <typename T>
  void Append(const T* values, int count);
  std::vector<char> bytes_;
};

class ByteReader : public MessageReader {
 public:
  // Reads `bytes` from the start.
  void Reset(const std::vector<char>* bytes) {
    bytes_ = bytes;
    at_ = 0;
  }
  bool Ints(int* values, int count) override { return Take(values, count); }
  bool Doubles(double* values, int count) override { return Take(values, count); }
  bool Floats(float* values, int count) override { return Take(values, count); }
  bool Shorts(short* values, int count) override { return Take(values, count); }
  bool Bytes(char* values, int count) override { return Take(values, count); }
  bool ULongs(unsigned long* values, int count) override { return Take(values, count); }

 private:
  template <typename T>
  bool Take(T* values, int count);
  const std::vector<char>* bytes_ = nullptr;
  std::size_t at_ = 0;
};

template <typename T>
void ByteWriter::Append(const T* values, int count) {
  if (count <= 0) return;
  const std::size_t size = sizeof(T) * static_cast<std::size_t>(count);
  const std::size_t at = bytes_.size();
  bytes_.resize(at + size);
  std::memcpy(bytes_.data() + at, values, size);
}

template <typename T>
bool ByteReader::Take(T* values, int count) {
  if (count < 0 || bytes_ == nullptr) return false;
  const std::size_t size = sizeof(T) * static_cast<std::size_t>(count);
  if (bytes_->size() - at_ < size) return false;
  if (size > 0) std::memcpy(values, bytes_->data() + at_, size);
  at_ += size;
  return true;
}
