// The identity card's decoded photo: a 102x126 24-bit BMP, 38862 bytes.
#pragma once

#include "deck.h"

namespace sim {

constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;
constexpr int kPhotoRowBytes = 308;  // 306 bytes of pixels, padded to 4
constexpr int kBmpHeaderSize = 54;
constexpr int kPhotoFileSize = kBmpHeaderSize + kPhotoHeight * kPhotoRowBytes;  // 38862

// A drawn head-and-shoulders silhouette on a light background.
Bytes portraitBmp();

// Checks that `file` is an uncompressed 24-bit BMP of exactly 102x126 pixels
// (bottom-up or top-down) and rewrites it as the canonical bottom-up file.
bool normalisePhotoBmp(const Bytes& file, Bytes* photo);

}  // namespace sim
