// The Windows headers as every file of this folder includes them: Winsock 2
// before <windows.h> (which would otherwise pull in the old Winsock), no
// min/max macros, nothing rarely used.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

namespace platform {
namespace win32 {

// FormatMessageA's text for a system error code, exactly as the system
// returns it (system texts end in CR LF); empty when it has none.
std::string formatMessage(unsigned long code);

// The same without the trailing line end and blanks, for texts placed
// inside a line.
std::string formatMessageLine(unsigned long code);

}  // namespace win32
}  // namespace platform
