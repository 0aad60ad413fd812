/*
 * Path and file helpers map onto POSIX and Linux calls. Each reports success as a bool, or failure
 * as an empty string, and leaves errno as the failing call set it; renameFile also sets EEXIST
 * itself.
 */
#include "platform/fs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

char pathSeparator() { return '/'; }

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string executablePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the length it returns; /proc/self/exe
  // is Linux's link to the running binary.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  // A full buffer may mean a truncated path: report nothing rather than a
  // wrong directory.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return "";
  return std::string(buffer, static_cast<size_t>(length));
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof(buffer)) == nullptr) return "";
  return buffer;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The process umask reduces the 0777 mode, and a directory that already exists makes mkdir fail,
// so the caller sees false.
bool makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool pathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool fileSize(const std::string& path, std::uint64_t& size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool renameFile(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  // Atomic "fail when the target exists", where the file system supports it.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the flag or the call is not supported here, so the code falls back to
  // checking and then renaming; any other errno, EEXIST among them, is returned as failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A plain rename replaces an existing target, so a target that exists is reported as EEXIST
  // before rename is tried.
  if (access(to.c_str(), F_OK) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

bool deleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace platform
