#include "sdk/library_width.h"

#include <cstdint>
#include <fstream>

#include "platform/dynamic_library.h"

namespace {

// Little-endian field of `size` bytes at `offset`; false past the file's end.
bool readField(std::ifstream& file, std::uint32_t offset, int size, std::uint32_t& value) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  file.clear();
  file.seekg(offset);
  if (!file.read(reinterpret_cast<char*>(bytes), size)) return false;
  value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return true;
}

// e_ident: "\x7f" "ELF", then the class, 1 for 32-bit and 2 for 64-bit.
int elfBits(std::ifstream& file) {
  std::uint32_t magic = 0, elfClass = 0;
  if (!readField(file, 0, 4, magic) || magic != 0x464C457Fu) return 0;
  if (!readField(file, 4, 1, elfClass)) return 0;
  return elfClass == 1 ? 32 : elfClass == 2 ? 64 : 0;
}

// "MZ", the PE header's offset at 0x3C, "PE\0\0" there and the machine
// right after it. Only x86 and x86-64: another machine (ARM) is not a
// matter of width, and the other gateway would not load it either.
int peBits(std::ifstream& file) {
  std::uint32_t mz = 0, peOffset = 0, signature = 0, machine = 0;
  if (!readField(file, 0, 2, mz) || mz != 0x5A4Du) return 0;
  if (!readField(file, 0x3C, 4, peOffset) || peOffset > 0x10000000u) return 0;
  if (!readField(file, peOffset, 4, signature) || signature != 0x00004550u) return 0;
  if (!readField(file, peOffset + 4, 2, machine)) return 0;
  return machine == 0x014C ? 32 : machine == 0x8664 ? 64 : 0;
}

std::string fileNameOf(const std::string& path) {
  const std::string::size_type cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

int libraryBits(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return 0;
  const int elf = elfBits(file);
  return elf != 0 ? elf : peBits(file);
}

int gatewayBits() { return static_cast<int>(sizeof(void*)) * 8; }

std::string otherWidthMessage(const std::string& path) {
  const int bits = libraryBits(path);
  if (bits == 0 || bits == gatewayBits()) return "";
  return fileNameOf(path) + " is a " + std::to_string(bits) + "-bit library and this gateway is " +
         std::to_string(gatewayBits()) + "-bit: install " +
         platform::otherWidthRemedy(bits, gatewayBits()) + " instead";
}
