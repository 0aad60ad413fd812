// SHA-1 (FIPS 180-4), for the handshake's accept value only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(const std::uint8_t* data, std::size_t length);
Sha1Digest sha1(const std::string& bytes);
