/*
 * Produces the identity-card photo as a fixed-size 24-bit bottom-up BMP. portraitBmp paints a
 * simple drawn face pixel by pixel. normalisePhotoBmp accepts a supplied BMP of the same
 * dimensions and rewrites it into that layout. Both use writeHeader, so every photo returned here
 * has the same header and row layout.
 */
#include "bmp_photo.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "little_endian.h"

namespace sim {

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

const Rgb kBackground = {232, 240, 250};
const Rgb kJacket = {46, 58, 92};
const Rgb kSkin = {236, 200, 170};
const Rgb kHair = {48, 36, 32};
const Rgb kFeature = {60, 44, 40};

bool inEllipse(int x, int y, int cx, int cy, int rx, int ry) {
  const long dx = x - cx, dy = y - cy;
  // Integer form of the ellipse test, with no division. Example: for centre (41, 55) with radii 3
  // and 2, the point (44, 55) gives 36 <= 36 and counts as inside.
  return dx * dx * ry * ry + dy * dy * rx * rx <= static_cast<long>(rx) * rx * ry * ry;
}

// Colour of pixel (x, y), y counted from the top.
Rgb portraitPixel(int x, int y) {
  const bool eye = inEllipse(x, y, 41, 55, 3, 2) || inEllipse(x, y, 61, 55, 3, 2);
  const bool mouth = y == 74 && x >= 45 && x <= 57;
  const bool nose = x == 51 && y >= 58 && y <= 66;
  const bool face = inEllipse(x, y, 51, 56, 24, 31);
  const bool hair = inEllipse(x, y, 51, 46, 28, 30) && (y < 38 || !face);
  // The order of tests decides which shape covers another: hair wins above row 60, then the face
  // with its features, then the neck, jacket and background.
  if (hair && y < 60) return kHair;
  if (face) return (eye || mouth || nose) ? kFeature : kSkin;
  if (x >= 43 && x <= 59 && y >= 80 && y <= 100) return kSkin;  // neck
  if (inEllipse(x, y, 51, 136, 52, 40)) return kJacket;
  return kBackground;
}

void writeHeader(std::uint8_t* h) {
  std::memset(h, 0, kBmpHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  putLe32(h + 2, kPhotoFileSize);
  putLe32(h + 10, kBmpHeaderSize);
  putLe32(h + 14, 40);  // BITMAPINFOHEADER
  putLe32(h + 18, kPhotoWidth);
  putLe32(h + 22, kPhotoHeight);  // positive: bottom-up rows
  putLe16(h + 26, 1);
  putLe16(h + 28, 24);
  putLe32(h + 34, kPhotoHeight * kPhotoRowBytes);
  putLe32(h + 38, 3780);  // 96 dpi
  putLe32(h + 42, 3780);
}

}  // namespace

Bytes portraitBmp() {
  Bytes bmp(kPhotoFileSize, 0);
  writeHeader(bmp.data());
  for (int y = 0; y < kPhotoHeight; ++y) {
    // Rows are stored bottom-up, so top-counted row y lands at stored row kPhotoHeight-1-y, and
    // each pixel is written blue, green, red.
    std::uint8_t* row = bmp.data() + kBmpHeaderSize + (kPhotoHeight - 1 - y) * kPhotoRowBytes;
    for (int x = 0; x < kPhotoWidth; ++x) {
      const Rgb c = portraitPixel(x, y);
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
    }
  }
  return bmp;
}

bool normalisePhotoBmp(const Bytes& file, Bytes* photo) {
  if (file.size() < kBmpHeaderSize || file[0] != 'B' || file[1] != 'M') return false;
  const std::uint8_t* h = file.data();
  const std::uint32_t pixelOffset = getLe32(h + 10);
  const std::uint32_t dibSize = getLe32(h + 14);
  const std::int32_t width = static_cast<std::int32_t>(getLe32(h + 18));
  const std::int32_t height = static_cast<std::int32_t>(getLe32(h + 22));
  if (dibSize < 40 || pixelOffset < 14 + dibSize) return false;
  if (width != kPhotoWidth || (height != kPhotoHeight && height != -kPhotoHeight)) return false;
  // Only one plane, 24 bits per pixel and no compression are accepted.
  if (getLe16(h + 26) != 1 || getLe16(h + 28) != 24 || getLe32(h + 30) != 0) return false;
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(kPhotoHeight) * kPhotoRowBytes;
  // The offset is compared with the size first so that the unsigned subtraction cannot wrap.
  if (pixelOffset > file.size() || file.size() - pixelOffset < pixelBytes) return false;

  Bytes out(kPhotoFileSize, 0);
  writeHeader(out.data());
  const bool topDown = height < 0;
  for (int r = 0; r < kPhotoHeight; ++r) {
    // A negative height marks top-down rows, which are flipped so the output is always bottom-up;
    // each row's padding bytes stay zero.
    const int source = topDown ? kPhotoHeight - 1 - r : r;
    std::memcpy(out.data() + kBmpHeaderSize + r * kPhotoRowBytes,
                file.data() + pixelOffset + source * kPhotoRowBytes, kPhotoWidth * 3);
  }
  *photo = std::move(out);
  return true;
}

}  // namespace sim
