/*
 * Writes to files and standard output go straight to POSIX descriptors, with no buffer in between.
 * Each write passes through writeAll, which repeats a write interrupted by EINTR and carries on
 * after a short write until every byte has gone. The AppendFile handle is the descriptor, widened
 * to intptr_t.
 */
#include "platform/append_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Loops over short writes (a signal, a pipe's capacity); a regular file
// takes a line in one write.
bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

AppendFile openAppendFile(const std::string& path) {
  // With O_APPEND the kernel moves to the end before each write, so several appenders never
  // overwrite one another. O_CLOEXEC keeps the descriptor out of programs started by exec, and the
  // umask narrows the 0666 mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  return fd < 0 ? kNoAppendFile : static_cast<AppendFile>(fd);
}

bool appendToFile(AppendFile file, const char* data, std::size_t length) {
  return file != kNoAppendFile && writeAll(static_cast<int>(file), data, length);
}

void closeAppendFile(AppendFile file) {
  if (file != kNoAppendFile) ::close(static_cast<int>(file));
}

bool writeStandardOutput(const char* data, std::size_t length) {
  return writeAll(STDOUT_FILENO, data, length);
}

// POSIX promises that a pipe takes a write of at most PIPE_BUF bytes (512 or more) whole.
std::size_t wholeWriteBytes() { return PIPE_BUF; }

const char* textLineEnd() { return "\n"; }

}  // namespace platform
