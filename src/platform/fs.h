// Files, directories and paths. Thin translations of the operating system's
// calls; no policy lives here.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// '\\' on Windows, '/' on POSIX.
char pathSeparator();

// True when the path does not depend on the current directory: a leading
// '/' on POSIX; on Windows a drive letter with either slash ("C:\\", "C:/")
// or a UNC prefix ("\\\\server", "//server"). A path such as "C:x.log" or
// "\\x.log" still depends on the current directory of a drive: not absolute.
bool isAbsolutePath(const std::string& path);

// Full path of the running executable; empty when the system cannot tell.
std::string executablePath();

// The process's current directory; empty on failure.
std::string currentDirectory();

bool isDirectory(const std::string& path);

// Creates one directory level; false when it could not be created.
bool makeDirectory(const std::string& path);

// True when anything (file or directory) exists at the path.
bool pathExists(const std::string& path);

// Size of the file at `path`; false when it cannot be examined.
bool fileSize(const std::string& path, std::uint64_t& size);

// Renames (moves) a file; fails when the target exists.
bool renameFile(const std::string& from, const std::string& to);

bool deleteFile(const std::string& path);

}  // namespace platform
