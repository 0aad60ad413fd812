// RFC 4648 Base64 with padding, no line breaks: the handshake's accept value
// and binary card data (photos, fingerprints) in replies.
#pragma once

#include <cstddef>
#include <string>

std::string base64Encode(const unsigned char* data, std::size_t length);
std::string base64Encode(const std::string& bytes);
