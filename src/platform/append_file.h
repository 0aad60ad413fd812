// Files written only at their end, and the process's standard output, as
// the logger needs them: one system write per call, no buffering between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An open file handle (a descriptor on POSIX, a HANDLE on Windows).
using AppendFile = std::intptr_t;
constexpr AppendFile kNoAppendFile = -1;

// Opens or creates the file for appending; other processes may read and
// append to it meanwhile. kNoAppendFile on failure.
AppendFile openAppendFile(const std::string& path);

// Writes at the current end of the file. One call is one system write, so
// lines written by several threads (or processes) at once do not mix.
bool appendToFile(AppendFile file, const char* data, std::size_t length);

void closeAppendFile(AppendFile file);

// Writes to the process's standard output, unbuffered; false when there is
// none (a service) or it refused.
bool writeStandardOutput(const char* data, std::size_t length);

// The longest write that standard output and an appended file take whole,
// whatever they are: PIPE_BUF for a pipe on POSIX; no limit on Windows,
// where the writes of one process are serialised.
std::size_t wholeWriteBytes();

// How text lines end in files and on the console: "\r\n" on Windows, "\n"
// on POSIX.
const char* textLineEnd();

}  // namespace platform
