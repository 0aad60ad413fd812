/*
 * Returns the DNS host name, using the length the call writes back into size, or an empty string
 * on failure.
 */
#include "platform/machine_name.h"

#include "platform/win32/windows_headers.h"

namespace platform {

std::string machineName() {
  char name[256] = {};
  DWORD size = sizeof(name);
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return "";
  return std::string(name, size);
}

}  // namespace platform
