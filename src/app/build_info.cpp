/*
 * Builds the two version lines: a fixed product line, and a build line that joins the build stamp
 * with the target system and processor, both chosen by preprocessor checks when this file
 * compiles.
 */
#include "app/build_info.h"

#include "card/build_stamp.h"

namespace {

const char* targetSystem() {
#if defined(_WIN32)
  return "Windows";
#elif defined(__linux__)
  return "Linux";
#elif defined(__APPLE__)
  return "macOS";
#else
  return "POSIX";
#endif
}

const char* targetProcessor() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "unknown";
#endif
}

}  // namespace

const char* versionLine() { return "WebSocket Service v1.0.0"; }

std::string buildLine() {
  return std::string("Build: ") + buildStamp() + " (" + targetSystem() + " " +
         targetProcessor() + ")";
}
