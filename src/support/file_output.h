#pragma once
// Writing files so that a failure is never silent and never leaves a truncated file.
//
// Whole files (tables, result files) are written under a temporary name in their own directory
// and renamed into place: a reader sees either the previous file or the whole new one, never a
// half-written one, and a full disk leaves the previous file as it was. Files that grow line by
// line over the runs ("Total_time", "DDBC.dat", ...) cannot be renamed: their appends are
// checked, and a failed one is taken back.

#include <cstddef>
#include <initializer_list>
#include <string>

#include "support/error.h"

// One contiguous piece of a file's content.
struct ByteRange {
  const void* Data;
  std::size_t Size;
};

// Writes the pieces one after the other to `path` through a temporary file in the same
// directory, then renames it into place (permissions as for a newly created file). Returns
// false, leaving no temporary file behind and errno telling why, when the file cannot be
// created, written, closed or renamed.
bool WriteFileAtomically(const std::string& path, const ByteRange* parts, std::size_t count);
bool WriteFileAtomically(const std::string& path, std::initializer_list<ByteRange> parts);
bool WriteFileAtomically(const std::string& path, const std::string& content);

// Status of a result or table file that cannot be written.
constexpr int kFileNotWritten = 301;

// A result file: WriteFileAtomically; on failure the error of `status` whose message is
// `failure` (the writer's message, up to the file name), the path, ": " and the reason.
[[nodiscard]] MaybeError SaveResultFile(const std::string& path,
                                        std::initializer_list<ByteRange> parts,
                                        const std::string& failure, int status = kFileNotWritten);
[[nodiscard]] MaybeError SaveResultFile(const std::string& path, const std::string& content,
                                        const std::string& failure, int status = kFileNotWritten);

// Appends `text` to `path` (created when missing). On failure the file is cut back to its
// previous length, and the error is SaveResultFile's.
[[nodiscard]] MaybeError AppendResultFile(const std::string& path, const std::string& text,
                                          const std::string& failure,
                                          int status = kFileNotWritten);
