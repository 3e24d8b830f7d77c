#include "run/wire_format.h"

#include <pvm3.h>


// libpvm's pack calls take non-const pointers; packing only reads them.
namespace {
template <typename T>
T* Mutable(const T* p) {
  return const_cast<T*>(p);
}
}  // namespace

void PvmWriter::Ints(const int* values, int count) { pvm_pkint(Mutable(values), count, 1); }
void PvmWriter::Doubles(const double* values, int count) {
  pvm_pkdouble(Mutable(values), count, 1);
}
void PvmWriter::Floats(const float* values, int count) { pvm_pkfloat(Mutable(values), count, 1); }
void PvmWriter::Shorts(const short* values, int count) { pvm_pkshort(Mutable(values), count, 1); }
void PvmWriter::Bytes(const char* values, int count) { pvm_pkbyte(Mutable(values), count, 1); }
void PvmWriter::ULongs(const unsigned long* values, int count) {
  pvm_pkulong(Mutable(values), count, 1);
}

bool PvmReader::Ints(int* values, int count) { return pvm_upkint(values, count, 1) >= 0; }
bool PvmReader::Doubles(double* values, int count) {
  return pvm_upkdouble(values, count, 1) >= 0;
}
bool PvmReader::Floats(float* values, int count) { return pvm_upkfloat(values, count, 1) >= 0; }
bool PvmReader::Shorts(short* values, int count) { return pvm_upkshort(values, count, 1) >= 0; }
bool PvmReader::Bytes(char* values, int count) { return pvm_upkbyte(values, count, 1) >= 0; }
bool PvmReader::ULongs(unsigned long* values, int count) {
  return pvm_upkulong(values, count, 1) >= 0;
}
