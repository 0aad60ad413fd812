#include "platform/fs.h"

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {
// The classic path limit the gateway's paths are read with.
constexpr DWORD kPathBuffer = MAX_PATH;

// Windows takes either slash in every position.
bool isSlash(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

char pathSeparator() { return '\\'; }

bool isAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSlash(path[2])) return true;
  // UNC and device paths ("\\\\server\\share", "\\\\?\\C:\\...").
  return path.size() >= 2 && isSlash(path[0]) && isSlash(path[1]);
}

std::string executablePath() {
  char buffer[kPathBuffer];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, kPathBuffer);
  // A full buffer means a truncated path: report nothing rather than a
  // wrong directory.
  if (length == 0 || length >= kPathBuffer) return "";
  return std::string(buffer, length);
}

std::string currentDirectory() {
  char buffer[kPathBuffer];
  const DWORD length = GetCurrentDirectoryA(kPathBuffer, buffer);
  // A result of kPathBuffer or more is the size the path would need.
  if (length == 0 || length >= kPathBuffer) return "";
  return std::string(buffer, length);
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool makeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool pathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fileSize(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// MoveFileA without flags refuses an existing target, as the header asks.
bool renameFile(const std::string& from, const std::string& to) {
  return MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

}  // namespace platform
