#include "bitmap_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace vcl16 {
namespace {

Failure Invalid(const std::string& why) {
  return {Failure::Kind::InvalidGraphic, "Not a valid bitmap: " + why};
}
Failure Unsupported(const std::string& what) {
  return {Failure::Kind::InvalidGraphic, "Bitmap not supported: " + what};
}

// Reads little-endian fields one after another from the bytes at hand,
// whatever the machine's order. A read past them gives 0 and fails the
// reader, and every read after it, so that a run of reads is checked once.
class FieldReader {
 public:
  FieldReader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
  WORD U16() { return WORD(Take(2)); }
  DWORD U32() { return DWORD(Take(4)); }
  LONG I32() { return LONG(U32()); }
  void Skip(std::size_t n) { Take(n); }
  bool ok() const { return ok_; }  // every read so far was inside the bytes

 private:
  std::uint64_t Take(std::size_t n) {
    if (!ok_ || size_ - at_ < n) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i) v |= std::uint64_t(data_[at_ + i]) << 8 * i;
    at_ += n;
    return v;
  }
  const BYTE* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// What a reader needs of the 14-byte file header, with the size of the
// bitmap header after it (bytes 0 to 17 of the file).
struct FileHeader {
  DWORD offBits = 0;  // from the start of the file to the pixels
  DWORD headerSize = 0;
};

// Nothing when the bytes end before the bitmap header's size.
std::optional<FileHeader> ReadFileHeader(const BYTE* data, std::size_t size) {
  FieldReader r(data, size);
  r.Skip(10);  // "BM", the file's size and two reserved words: nothing depends on them
  FileHeader file;
  file.offBits = r.U32();
  file.headerSize = r.U32();
  if (!r.ok()) return std::nullopt;
  return file;
}

Result<BitmapHeader> KindOf(DWORD headerSize) {
  switch (headerSize) {
    case 12:
      return BitmapHeader::Os2Core;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
      return BitmapHeader::Windows;
  }
  if (headerSize >= 16 && headerSize <= 64) return BitmapHeader::Os2;
  return Invalid("unknown header size " + std::to_string(headerSize));
}

// The bitmap header in its 40-byte form, from the `size` bytes of it at `h`.
// Shorter OS/2 headers, and a header cut short by the bytes at hand, end
// early: the fields they leave out are 0.
BITMAPINFOHEADER ReadHeader(const BYTE* h, std::size_t size, DWORD headerSize, BitmapHeader kind) {
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  if (kind == BitmapHeader::Os2Core) {
    FieldReader r(h, std::min<std::size_t>(size, 12));
    r.Skip(4);
    header.biWidth = r.U16();
    header.biHeight = r.U16();
    header.biPlanes = r.U16();
    header.biBitCount = r.U16();
    return header;
  }
  BYTE full[40] = {};
  std::memcpy(full, h, std::min<std::size_t>({size, headerSize, 40}));
  FieldReader r(full, sizeof full);
  r.Skip(4);
  header.biWidth = r.I32();
  header.biHeight = r.I32();
  header.biPlanes = r.U16();
  header.biBitCount = r.U16();
  header.biCompression = r.U32();
  header.biSizeImage = r.U32();
  header.biXPelsPerMeter = r.I32();
  header.biYPelsPerMeter = r.I32();
  header.biClrUsed = r.U32();
  header.biClrImportant = r.U32();
  return header;
}

Result<> CheckCompression(const BITMAPINFOHEADER& h, BitmapHeader kind) {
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
  if ((c == BI_RLE8 || c == BI_RLE4) && h.biHeight < 0)
    return Invalid("compressed rows cannot run top-down");
  return {};
}

Result<> CheckSizes(const BITMAPINFOHEADER& h, BitmapHeader kind) {
  if (h.biPlanes != 1) return Invalid(std::to_string(h.biPlanes) + " planes");
  int b = h.biBitCount;
  bool depth = b == 1 || b == 4 || b == 8 || b == 24 ||
               (kind != BitmapHeader::Os2Core && (b == 16 || b == 32));
  if (!depth) return Invalid(std::to_string(b) + " bits per pixel");
  if (h.biWidth <= 0) return Invalid("width " + std::to_string(h.biWidth));
  if (h.biHeight == 0 || h.biHeight == INT_MIN)
    return Invalid("height " + std::to_string(h.biHeight));
  return {};
}

// Walks RLE8 or RLE4 codes as they come, in pieces of any size, as far as
// the end-of-bitmap mark, following the row they reach; where a pixel would
// land does not matter, so none is written. Codes that end before the mark
// and before the last row are missing pixel data.
class RleWalk {
 public:
  explicit RleWalk(const BITMAPINFOHEADER& h)
      : four_(h.biCompression == BI_RLE4), rows_(h.biHeight) {}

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
  Result<> End() const {
    if (done_) return {};
    if (skip_ > 0) return Invalid("compressed pixel data ends inside a literal run");
    if (have_ >= 2) return Invalid("compressed pixel data ends inside a delta");
    if (y_ < rows_)
      return Invalid("compressed pixel data ends at row " + std::to_string(y_) + " of " +
                     std::to_string(rows_));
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
  const std::optional<FileHeader> file = ReadFileHeader(data, size);
  if (!file) return {fileSize, 0};
  const DWORD offBits = file->offBits, headerSize = file->headerSize;
  // The compression as the reader takes it, from as much of the header as
  // there is: an OS/2 1.x header has none, one shorter than 20 bytes holds
  // only its low bytes, and a header of no known size is refused unread.
  const Result<BitmapHeader> kind = KindOf(headerSize);
  const DWORD compression =
      kind.ok() ? ReadHeader(data + 14, size - 14, headerSize, kind.value()).biCompression : BI_RGB;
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
  const std::optional<FileHeader> file = ReadFileHeader(data, size);
  if (!file) return Invalid("truncated file header");
  const DWORD offBits = file->offBits, headerSize = file->headerSize;
  DecodedBitmap result;
  Result<BitmapHeader> kind = KindOf(headerSize);
  if (!kind.ok()) return kind.failure();
  result.kind = kind.value();
  if (size - 14 < headerSize) return Invalid("truncated bitmap header");
  BITMAPINFOHEADER& h = result.dib.header;
  h = ReadHeader(data + 14, headerSize, headerSize, result.kind);
  TRY(CheckSizes(h, result.kind));
  TRY(CheckCompression(h, result.kind));

  // The colour table follows the header, and the three masks of BI_BITFIELDS
  // when the header is the 40-byte one (longer Windows headers hold them).
  std::size_t tableStart = 14 + std::size_t(headerSize);
  if (h.biCompression == BI_BITFIELDS) {
    if (headerSize == 40) tableStart += 12;
    FieldReader masks(data + 14 + 40, size - std::min<std::size_t>(size, 14 + 40));
    result.dib.masks = {masks.U32(), masks.U32(), masks.U32()};
    if (!masks.ok()) return Invalid("truncated colour masks");
  }
  if (offBits < tableStart)
    return Invalid("pixel offset " + std::to_string(offBits) +
                   " lies inside the headers, which end at " + std::to_string(tableStart));
  if (offBits > fileSize)
    return Invalid("missing pixel data: pixel offset " + std::to_string(offBits) +
                   " lies past the end at " + std::to_string(fileSize));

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

  const std::int64_t pixelBytes = DibImageBytes(h, std::int64_t(kMaxPixelBytes) + 1);
  if (pixelBytes > std::int64_t(kMaxPixelBytes))
    return Unsupported(std::to_string(h.biWidth) + " x " +
                       std::to_string(std::abs(std::int64_t(h.biHeight))) +
                       " pixels need more than " + std::to_string(kMaxPixelBytes >> 20) + " MiB");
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
    TRY(walk.End());
  } else if (std::int64_t(fileSize - offBits) < pixelBytes) {
    return Invalid("missing pixel data: " + std::to_string(fileSize - offBits) + " of " +
                   std::to_string(pixelBytes) + " bytes");
  }
  return result;
}

bool HasFilePalette(const DecodedBitmap& bitmap) {
  // A Windows (or OS/2 2.x) bitmap of two colours or fewer has no palette;
  // an OS/2 1.x one keeps even its two. A 16-colour bitmap keeps its own
  // table on a display with a hardware palette too: the display's palette
  // (its first and last eight entries) would lose the file's colours.
  return !bitmap.colors.empty() &&
         (bitmap.kind == BitmapHeader::Os2Core || bitmap.colors.size() > 2);
}

}  // namespace vcl16
