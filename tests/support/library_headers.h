// The first bytes of shared-library files, enough for a reader of their
// width and for the system's loader to refuse them for it: an ELF header of
// either class, a DOS stub pointing at a PE header of a given machine.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// A 64-byte ELF header of a shared object, little-endian; `elfClass` 1 is
// 32-bit (for x86), 2 is 64-bit (for x86-64).
inline std::string elfHeader(unsigned char elfClass) {
  std::string h(64, '\0');
  h.replace(0, 4, "\x7f" "ELF");
  h[4] = static_cast<char>(elfClass);
  h[5] = 1;                          // little-endian
  h[6] = 1;                          // ELF version
  h[16] = 3;                         // ET_DYN
  h[18] = elfClass == 1 ? 3 : 62;    // EM_386, EM_X86_64
  h[20] = 1;                         // version again
  return h;
}

// "MZ", the PE header's offset at 0x3C (0x80), "PE\0\0" and the machine.
inline std::string peHeader(std::uint16_t machine) {
  std::string h(0x100, '\0');
  h.replace(0, 2, "MZ");
  h[0x3C] = static_cast<char>(0x80);
  h.replace(0x80, 4, std::string("PE\0\0", 4));
  h[0x84] = static_cast<char>(machine & 0xFF);
  h[0x85] = static_cast<char>(machine >> 8);
  return h;
}

constexpr std::uint16_t kMachineX86 = 0x014C;
constexpr std::uint16_t kMachineX64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;

// A header of the width this process is not, in this system's format: what a
// vendor library of the wrong width looks like to the loader.
inline std::string otherWidthLibraryHeader() {
  const bool is64 = sizeof(void*) == 8;
#ifdef _WIN32
  return peHeader(is64 ? kMachineX86 : kMachineX64);
#else
  return elfHeader(is64 ? 1 : 2);
#endif
}

}  // namespace testsupport
