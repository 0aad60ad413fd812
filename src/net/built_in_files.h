// The demo page and the web client, built into the executable from web/demo
// and web/sdk (cmake/embed_files.cmake writes the table), so the page a
// gateway serves is always the one its own client and protocol were built
// with, and nothing is read from disk to serve it.
#pragma once

#include <cstddef>
#include <string>

struct BuiltInFile {
  const char* path;  // the URL path: "/demo/index.html"
  const unsigned char* data;
  std::size_t size;
};

extern const BuiltInFile kBuiltInFiles[];
extern const std::size_t kBuiltInFileCount;

// The file whose URL path is exactly `path` (no decoding, no folding: an
// encoded or dotted path names nothing), or null.
const BuiltInFile* findBuiltInFile(const std::string& path);

// The Content-Type of a built-in file, from its name.
std::string builtInContentType(const std::string& path);
