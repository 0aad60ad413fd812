/*
 * Finds a built-in file by exact URL path with a linear scan of the generated table, and picks a
 * Content-Type from the path's ending alone; both work on the path text only.
 */
#include "net/built_in_files.h"

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The first entry whose path matches wins; null when none does, including for an empty path.
const BuiltInFile* findBuiltInFile(const std::string& path) {
  for (std::size_t i = 0; i < kBuiltInFileCount; ++i) {
    if (path == kBuiltInFiles[i].path) return &kBuiltInFiles[i];
  }
  return nullptr;
}

std::string builtInContentType(const std::string& path) {
  // Type declarations are for reading: shown as text rather than downloaded.
  if (endsWith(path, ".d.ts")) return "text/plain; charset=utf-8";
  if (endsWith(path, ".html")) return "text/html; charset=utf-8";
  if (endsWith(path, ".css")) return "text/css; charset=utf-8";
  if (endsWith(path, ".js")) return "text/javascript; charset=utf-8";
  // Any other ending, or a path with no extension, is served as opaque bytes.
  return "application/octet-stream";
}
