// The name this machine goes by on the network, as a person would type it
// into a browser's address bar to reach a server running here.
#pragma once

#include <string>

namespace platform {

// gethostname on POSIX; the DNS host name (GetComputerNameExA) on Windows.
// Empty when the system cannot tell.
std::string machineName();

}  // namespace platform
