#include "platform/append_file.h"

#include <cstdint>
#include <mutex>

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {

HANDLE toHandle(AppendFile file) { return reinterpret_cast<HANDLE>(file); }

bool writeAll(HANDLE handle, const char* data, std::size_t length) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  while (length > 0) {
    const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

// Windows writes through one synchronous handle one after the other, each
// whole at the end of an append-only file; Wine finds the offset and writes
// in two steps, so threads writing at once can land on the same offset and
// overwrite each other's lines. `lock` makes the promise hold under both.
bool writeWhole(HANDLE handle, const char* data, std::size_t length, std::mutex& lock) {
  std::lock_guard<std::mutex> hold(lock);
  return writeAll(handle, data, length);
}

}  // namespace

// FILE_APPEND_DATA alone makes every write land at the end of the file;
// the sharing matches what the C runtime's append mode allowed before.
AppendFile openAppendFile(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? kNoAppendFile : reinterpret_cast<AppendFile>(handle);
}

bool appendToFile(AppendFile file, const char* data, std::size_t length) {
  static std::mutex& appending = *new std::mutex;  // never destroyed: threads may log at exit
  return file != kNoAppendFile && writeWhole(toHandle(file), data, length, appending);
}

void closeAppendFile(AppendFile file) {
  if (file != kNoAppendFile) CloseHandle(toHandle(file));
}

bool writeStandardOutput(const char* data, std::size_t length) {
  static std::mutex& writing = *new std::mutex;
  return writeWhole(GetStdHandle(STD_OUTPUT_HANDLE), data, length, writing);
}

std::size_t wholeWriteBytes() { return SIZE_MAX; }

const char* textLineEnd() { return "\r\n"; }

}  // namespace platform
