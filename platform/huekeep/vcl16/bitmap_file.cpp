#include "bitmap_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace vcl16 {
namespace {

Failure Invalid(const std::string& why) { return {Failure::Kind::InvalidGraphic, "Not a valid bitmap: " + why}; }
Failure Unsupported(const std::string& what) {
  return {Failure::Kind::InvalidGraphic, "Bitmap not supported: " + what};
}

WORD Get16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
DWORD Get32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

Result<BitmapHeader> KindOf(DWORD headerSize) {
  switch (headerSize) {
    case 12: return BitmapHeader::Os2Core;
    case 40: case 52: case 56: case 108: case 124: return BitmapHeader::Windows;
  }
  if (headerSize >= 16 && headerSize <= 64) return BitmapHeader::Os2;
  return Invalid("unknown header size " + std::to_string(headerSize));
}

BITMAPINFOHEADER ReadHeader(const BYTE* h, DWORD headerSize, BitmapHeader kind) {
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  if (kind == BitmapHeader::Os2Core) {
    header.biWidth = Get16(h + 4);
    header.biHeight = Get16(h + 6);
    header.biPlanes = Get16(h + 8);
    header.biBitCount = Get16(h + 10);
    return header;
  }
  // Shorter OS/2 headers end early; the fields they leave out are 0.
  BYTE full[40] = {};
  std::memcpy(full, h, std::min<DWORD>(headerSize, 40));
  header.biWidth = LONG(Get32(full + 4));
  header.biHeight = LONG(Get32(full + 8));
  header.biPlanes = Get16(full + 12);
  header.biBitCount = Get16(full + 14);
  header.biCompression = Get32(full + 16);
  header.biSizeImage = Get32(full + 20);
  header.biXPelsPerMeter = LONG(Get32(full + 24));
  header.biYPelsPerMeter = LONG(Get32(full + 28));
  header.biClrUsed = Get32(full + 32);
  header.biClrImportant = Get32(full + 36);
  return header;
}

Result<void> CheckCompression(const BITMAPINFOHEADER& h, BitmapHeader kind) {
  DWORD c = h.biCompression;
  bool known = c == BI_RGB || c == BI_RLE8 || c == BI_RLE4;
  if (kind == BitmapHeader::Windows) known = known || c == BI_BITFIELDS;
  // OS/2 numbers 3 and 4 are Huffman 1D and RLE24, not bit fields.
  if (!known) return Unsupported("compression " + std::to_string(c));
  if (c == BI_RLE8 && h.biBitCount != 8)
    return Invalid("RLE8 with " + std::to_string(h.biBitCount) + " bits per pixel");
  if (c == BI_RLE4 && h.biBitCount != 4)
    return Invalid("RLE4 with " + std::to_string(h.biBitCount) + " bits per pixel");
  if (c == BI_BITFIELDS && h.biBitCount != 16 && h.biBitCount != 32)
    return Invalid("bit fields with " + std::to_string(h.biBitCount) + " bits per pixel");
  if ((c == BI_RLE8 || c == BI_RLE4) && h.biHeight < 0) return Invalid("compressed rows cannot run top-down");
  return {};
}

Result<void> CheckSizes(const BITMAPINFOHEADER& h, BitmapHeader kind) {
  if (h.biPlanes != 1) return Invalid(std::to_string(h.biPlanes) + " planes");
  int b = h.biBitCount;
  bool depth = b == 1 || b == 4 || b == 8 || b == 24 || (kind != BitmapHeader::Os2Core && (b == 16 || b == 32));
  if (!depth) return Invalid(std::to_string(b) + " bits per pixel");
  if (h.biWidth <= 0) return Invalid("width " + std::to_string(h.biWidth));
  if (h.biHeight == 0 || h.biHeight == INT_MIN) return Invalid("height " + std::to_string(h.biHeight));
  return {};
}

// Walks RLE8 or RLE4 codes as they come, in pieces of any size, as far as
// the end-of-bitmap mark, following the row they reach; where a pixel would
// land does not matter, so none is written. Codes that end before the mark
// and before the last row are missing pixel data.
class RleWalk {
 public:
  explicit RleWalk(const BITMAPINFOHEADER& h) : four_(h.biCompression == BI_RLE4), rows_(h.biHeight) {}

  // Walks the next `size` bytes; false once the end-of-bitmap mark is met,
  // after which nothing more is needed.
  bool Walk(const BYTE* p, std::size_t size) {
    const BYTE* end = p + size;
    while (!done_ && p < end) {
      if (skip_ > 0) {  // the pixels of an absolute run
        std::size_t n = std::min(skip_, std::size_t(end - p));
        p += n;
        skip_ -= n;
        continue;
      }
      code_[have_++] = *p++;
      if (have_ < 2) continue;
      const BYTE count = code_[0], code = code_[1];
      if (count > 0) {  // a run of one value (RLE4: two alternating nibbles)
        have_ = 0;
      } else if (code == 0) {  // end of row
        ++y_;
        have_ = 0;
      } else if (code == 1) {  // end of bitmap
        done_ = true;
      } else if (code == 2) {  // delta: right, then down
        if (have_ < 4) continue;
        y_ += code_[3];
        have_ = 0;
      } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
        skip_ = four_ ? (code + 3) / 4 * 2 : (code + 1) / 2 * 2;
        have_ = 0;
      }
    }
    return !done_;
  }

  // The codes end here.
  Result<void> End() const {
    if (done_) return {};
    if (skip_ > 0) return Invalid("compressed pixel data ends inside a literal run");
    if (have_ >= 2) return Invalid("compressed pixel data ends inside a delta");
    if (y_ < rows_)
      return Invalid("compressed pixel data ends at row " + std::to_string(y_) + " of " + std::to_string(rows_));
    return {};
  }

 private:
  const bool four_;
  const std::int64_t rows_;
  std::int64_t y_ = 0;
  BYTE code_[4] = {};
  std::size_t have_ = 0;  // bytes of the code in code_
  std::size_t skip_ = 0;  // bytes of an absolute run still to come
  bool done_ = false;
};

// The pieces in which compressed pixels past the first bytes are read.
constexpr std::size_t kPieceBytes = 64 << 10;

}  // namespace

Result<DecodedBitmap> DecodeBitmapFile(const BYTE* data, std::size_t size) {
  return DecodeBitmapFile(data, size, size, {});
}

ReadPlan PlanRead(const BYTE* data, std::size_t size, std::size_t fileSize) {
  if (size < 18) return {fileSize, 0};
  const DWORD offBits = Get32(data + 10);
  const DWORD headerSize = Get32(data + 14);
  // The compression as the reader takes it: an OS/2 1.x header has none, and
  // one shorter than 20 bytes holds only its low bytes.
  DWORD compression = BI_RGB;
  if (headerSize >= 16 && size >= 34)
    for (std::size_t i = 0; i < std::min<std::size_t>(headerSize - 16, 4); ++i)
      compression |= DWORD(data[30 + i]) << 8 * i;
  // Headers (none is longer than 124 bytes), masks and the longest table
  // that can be used, or what there is of them before the pixels: the reader
  // judges. A gap before the pixels is never read.
  const std::size_t headers = 14 + std::min<std::size_t>(headerSize, 124) + 12;
  const std::size_t table = std::min<std::size_t>(offBits, headers + kMaxColours * 4);
  const std::size_t atOnce = std::min(fileSize, std::max(headers, table));
  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  return {atOnce, rle ? fileSize - std::min<std::size_t>(fileSize, offBits) : 0};
}

Result<DecodedBitmap> DecodeBitmapFile(const BYTE* data, std::size_t size, std::size_t fileSize,
                                       const ReadBytes& read) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return Invalid("no \"BM\" signature");
  if (size < 18) return Invalid("truncated file header");
  const DWORD offBits = Get32(data + 10);
  const DWORD headerSize = Get32(data + 14);
  DecodedBitmap result;
  Result<BitmapHeader> kind = KindOf(headerSize);
  if (!kind.ok()) return kind.failure();
  result.kind = kind.value();
  if (size - 14 < headerSize) return Invalid("truncated bitmap header");
  BITMAPINFOHEADER& h = result.dib.header;
  h = ReadHeader(data + 14, headerSize, result.kind);
  VCL16_TRY(CheckSizes(h, result.kind));
  VCL16_TRY(CheckCompression(h, result.kind));

  // The colour table follows the header, and the three masks of BI_BITFIELDS
  // when the header is the 40-byte one (longer Windows headers hold them).
  std::size_t tableStart = 14 + std::size_t(headerSize);
  if (h.biCompression == BI_BITFIELDS) {
    const BYTE* masks = data + 14 + 40;
    if (headerSize == 40) tableStart += 12;
    if (size < tableStart) return Invalid("truncated colour masks");
    result.dib.masks = {Get32(masks), Get32(masks + 4), Get32(masks + 8)};
  }
  if (offBits < tableStart)
    return Invalid("pixel offset " + std::to_string(offBits) + " lies inside the headers, which end at " +
                   std::to_string(tableStart));
  if (offBits > fileSize)
    return Invalid("missing pixel data: pixel offset " + std::to_string(offBits) + " lies past the end at " +
                   std::to_string(fileSize));

  // Colours: as many as the header declares (biClrUsed, or all 2^bpp of a
  // bitmap of 8 bits or fewer), even more than its pixels can index, but no
  // more whole entries than lie between the header and the pixels.
  const bool core = result.kind == BitmapHeader::Os2Core;
  const int bpp = h.biBitCount;
  const std::size_t entrySize = core ? 3 : 4;
  std::size_t count = bpp <= 8 ? std::size_t(1) << bpp : 0;
  if (!core && h.biClrUsed != 0) count = h.biClrUsed;
  count = std::min({count, (offBits - tableStart) / entrySize, kMaxColours});
  if (tableStart + count * entrySize > size)
    return Invalid("colour table of " + std::to_string(count) + " entries beyond the bytes read");
  result.colors.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* e = data + tableStart + i * entrySize;
    result.colors[i] = PALETTEENTRY{e[2], e[1], e[0], 0};
  }
  h.biClrUsed = DWORD(count);

  const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  const std::int64_t rowBytes = DibRowBytes(h.biWidth, bpp);
  // Compared before multiplying: a width and a height near 2^31 overflow the product.
  if (rows > std::int64_t(kMaxPixelBytes) / rowBytes)
    return Unsupported(std::to_string(h.biWidth) + " x " + std::to_string(rows) + " pixels need more than " +
                std::to_string(kMaxPixelBytes >> 20) + " MiB");
  const std::int64_t pixelBytes = rowBytes * rows;
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    // The codes start at the pixel offset, in the bytes at hand or past them.
    RleWalk walk(h);
    bool more = true;
    std::size_t at = offBits;
    if (at < size) {
      more = walk.Walk(data + at, size - at);
      at = size;
    }
    std::vector<BYTE> piece;
    while (more && read && at < fileSize) {
      piece.resize(kPieceBytes);
      const Result<std::size_t> got = read(at, piece.data(), std::min(kPieceBytes, fileSize - at));
      if (!got.ok()) return got.failure();
      if (got.value() == 0) break;  // the file ended early
      more = walk.Walk(piece.data(), got.value());
      at += got.value();
    }
    VCL16_TRY(walk.End());
  } else if (std::int64_t(fileSize - offBits) < pixelBytes) {
    return Invalid("missing pixel data: " + std::to_string(fileSize - offBits) + " of " + std::to_string(pixelBytes) +
            " bytes");
  }
  return result;
}

bool HasFilePalette(const DecodedBitmap& bitmap) {
  // A Windows (or OS/2 2.x) bitmap of two colours or fewer has no palette;
  // an OS/2 1.x one keeps even its two. A 16-colour bitmap keeps its own
  // table on a display with a hardware palette too: the display's palette
  // (its first and last eight entries) would lose the file's colours.
  return !bitmap.colors.empty() && (bitmap.kind == BitmapHeader::Os2Core || bitmap.colors.size() > 2);
}

}  // namespace vcl16
