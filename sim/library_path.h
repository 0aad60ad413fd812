// Where the simulated reader's own library file lies: its profile sits beside it.
#pragma once

#include <string>

namespace sim {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Directory of the loaded library file, without a trailing separator; empty
// when the system cannot tell.
std::string libraryDirectory();

// Directory part of `path` ("." when it has none).
std::string directoryOf(const std::string& path);

// `path` when it is absolute, else `path` relative to `directory`.
std::string resolvePath(const std::string& directory, const std::string& path);

}  // namespace sim
