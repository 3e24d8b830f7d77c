#pragma once
// printf-style formatting into a std::string, for file names and fixed-format lines.

#include <string>

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Path of a file in the output directory `directory`: "<directory>/<name>".
std::string OutputPath(const std::string& directory, const std::string& name);
