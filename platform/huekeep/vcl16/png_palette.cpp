#include "vcl16/png_palette.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vcl16/bitmap_file.h"

namespace vcl16 {
namespace {

constexpr std::uint32_t kMaxPngNumber = 0x7FFFFFFF;  // lengths, width and height
// The pieces the image data is inflated into, one after the other.
constexpr std::size_t kInflatePiece = 64 << 10;

Failure NotPng(const std::string& why) {
  return {Failure::Kind::InvalidGraphic, "Not a valid PNG: " + why};
}

std::uint32_t Get32(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return std::uint32_t(BYTE(s[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The samples per pixel of each colour type, 0 for an unknown one.
int Channels(int colourType) {
  switch (colourType) {
    case 0:
      return 1;  // grey
    case 2:
      return 3;  // colour
    case 3:
      return 1;  // indexed
    case 4:
      return 2;  // grey and alpha
    case 6:
      return 4;  // colour and alpha
  }
  return 0;
}

// The bit depths each colour type allows.
bool KnownFormat(int depth, int colourType) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
  }
  return false;
}

std::vector<PALETTEENTRY> Entries(std::string_view png, std::size_t at, std::uint32_t length) {
  if (length == 0 || length % 3 != 0 || length > 256 * 3) return {};
  std::vector<PALETTEENTRY> entries(length / 3);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t e = at + 3 * i;
    entries[i] = PALETTEENTRY{BYTE(png[e]), BYTE(png[e + 1]), BYTE(png[e + 2]), 0};
  }
  return entries;
}

// The rows the inflated image data must hold: in each interlace pass that
// has pixels (the whole image when not interlaced), one row per line of the
// pass, a filter byte and the line's pixel bytes. Takes the inflated bytes as
// they come and keeps none of them.
class PngRows {
 public:
  static Result<PngRows> For(std::uint32_t width, std::uint32_t height, int bitsPerPixel,
                             bool interlaced) {
    // Adam7: first column and row of each pass, and the steps between them.
    static constexpr std::uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                   {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                   {0, 1, 1, 2}};
    static constexpr std::uint32_t kWhole[1][4] = {{0, 0, 1, 1}};
    using Passes = std::span<const std::uint32_t[4]>;
    PngRows rows;
    for (const auto& p : interlaced ? Passes(kAdam7) : Passes(kWhole)) {
      const std::uint64_t columns = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
      const std::uint64_t lines = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
      if (columns == 0 || lines == 0) continue;  // an empty pass has no rows, not even filter bytes
      const std::uint64_t rowBytes = 1 + (columns * std::uint64_t(bitsPerPixel) + 7) / 8;
      if (lines > (kMaxPixelBytes - rows.total_) / rowBytes)
        return Failure{Failure::Kind::InvalidGraphic,
                       "PNG not supported: " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels need more than " +
                           std::to_string(kMaxPixelBytes >> 20) + " MiB"};
      rows.passes_.push_back({lines, rowBytes});
      rows.total_ += lines * rowBytes;
    }
    return rows;
  }

  std::uint64_t total() const { return total_; }
  bool Complete() const { return pass_ == passes_.size(); }

  Result<> Take(const BYTE* data, std::size_t size) {
    while (size > 0) {
      if (Complete())
        return NotPng("image data inflates to more than the " + std::to_string(total_) +
                      " bytes of its rows");
      const Pass& pass = passes_[pass_];
      if (at_ == 0 && *data > 4) {
        const std::string where = passes_.size() > 1 ? " of pass " + std::to_string(pass_ + 1) : "";
        return NotPng("row " + std::to_string(row_) + where + " has filter type " +
                      std::to_string(*data));
      }
      const std::size_t step = std::size_t(std::min<std::uint64_t>(size, pass.rowBytes - at_));
      at_ += step, data += step, size -= step;
      if (at_ == pass.rowBytes) {
        at_ = 0;
        if (++row_ == pass.lines) row_ = 0, ++pass_;
      }
    }
    return {};
  }

 private:
  struct Pass {
    std::uint64_t lines, rowBytes;
  };
  std::vector<Pass> passes_;
  std::uint64_t total_ = 0;
  std::size_t pass_ = 0;   // the pass being filled
  std::uint64_t row_ = 0;  // its row being filled
  std::uint64_t at_ = 0;   // bytes of that row so far
};

// One zlib stream inflated a piece at a time into a buffer of fixed size.
class Inflater {
 public:
  Inflater() : started_(inflateInit(&stream_)), piece_(new BYTE[kInflatePiece]) {
    if (started_ == Z_MEM_ERROR) throw std::bad_alloc();
  }
  ~Inflater() {
    if (started_ == Z_OK) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ended() const { return ended_; }
  std::uint64_t inflated() const { return stream_.total_out; }

  // Inflates the next `size` bytes of the stream into `rows`.
  Result<> Feed(const BYTE* data, std::size_t size, PngRows& rows) {
    if (started_ != Z_OK) return NotPng("zlib cannot inflate (" + std::to_string(started_) + ")");
    if (ended_) {
      if (size == 0) return {};
      return NotPng("bytes after the end of the image data's zlib stream");
    }
    stream_.next_in = const_cast<BYTE*>(data);
    stream_.avail_in = uInt(size);
    for (;;) {
      stream_.next_out = piece_.get();
      stream_.avail_out = uInt(kInflatePiece);
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      TRY(rows.Take(piece_.get(), kInflatePiece - stream_.avail_out));
      if (status == Z_STREAM_END) {
        ended_ = true;
        if (stream_.avail_in > 0)
          return NotPng("bytes after the end of the image data's zlib stream");
        return {};
      }
      if (status == Z_NEED_DICT) return NotPng("image data needs a preset dictionary");
      if (status != Z_OK && status != Z_BUF_ERROR)
        return NotPng(std::string("image data is no zlib stream: ") +
                      (stream_.msg ? stream_.msg : "damaged"));
      // All of it taken, and no output held back: the next chunk goes on.
      if (stream_.avail_in == 0 && stream_.avail_out > 0) return {};
    }
  }

 private:
  z_stream stream_{};  // holds a pointer to itself: never moved
  const int started_;
  std::unique_ptr<BYTE[]> piece_;
  bool ended_ = false;
};

}  // namespace

Result<PngImage> ReadPng(std::string_view png) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0)
    return NotPng("no PNG signature");
  PngImage image;
  int colourType = -1;
  bool paletteSeen = false;
  enum { Before, Inside, After } imageData = Before;  // where the chunks are, as to the image data
  std::optional<PngRows> rows;
  Inflater inflater;
  for (std::size_t at = 8; png.size() - at >= 12;) {
    const std::uint32_t length = Get32(png, at);
    const std::string type(png.substr(at + 4, 4));
    if (length > kMaxPngNumber || length > png.size() - at - 12)
      return NotPng("chunk " + type + " of " + std::to_string(length) + " bytes runs past the end");
    const std::size_t data = at + 8;
    const auto* bytes = reinterpret_cast<const BYTE*>(png.data());
    if (crc32(crc32(0, nullptr, 0), bytes + at + 4, uInt(4 + length)) != Get32(png, data + length))
      return NotPng("chunk " + type + " has a wrong checksum");
    if (imageData == Inside && type != "IDAT") imageData = After;
    if (colourType < 0) {  // IHDR comes first
      if (type != "IHDR" || length != 13) return NotPng("no IHDR chunk first");
      const std::uint32_t width = Get32(png, data), height = Get32(png, data + 4);
      const int depth = BYTE(png[data + 8]);
      colourType = BYTE(png[data + 9]);
      const bool methods = png[data + 10] == 0 && png[data + 11] == 0 && BYTE(png[data + 12]) <= 1;
      if (width == 0 || height == 0 || width > kMaxPngNumber || height > kMaxPngNumber)
        return NotPng("size " + std::to_string(width) + " x " + std::to_string(height));
      if (!KnownFormat(depth, colourType))
        return NotPng("bit depth " + std::to_string(depth) + " with colour type " +
                      std::to_string(colourType));
      if (!methods) return NotPng("unknown compression, filter or interlace method");
      image.width = LONG(width), image.height = LONG(height);
      Result<PngRows> needed =
          PngRows::For(width, height, depth * Channels(colourType), png[data + 12] == 1);
      if (!needed.ok()) return needed.failure();
      rows = std::move(needed.value());
    } else if (type == "PLTE" && imageData == Before && !paletteSeen) {
      image.palette = Entries(png, data, length);
      paletteSeen = true;
    } else if (type == "IDAT") {
      if (imageData == After) return NotPng("image data split by another chunk");
      imageData = Inside;
      TRY(inflater.Feed(bytes + data, length, *rows));
    } else if (type == "IEND") {
      if (imageData == Before) return NotPng("no image data");
      if (!inflater.ended()) return NotPng("image data ends inside its zlib stream");
      if (!rows->Complete())
        return NotPng("image data inflates to " + std::to_string(inflater.inflated()) + " of the " +
                      std::to_string(rows->total()) + " bytes of its rows");
      if (colourType == 3 && image.palette.empty())
        return NotPng("indexed colours without a palette");
      return image;
    }
    at += 12 + std::size_t(length);
  }
  return NotPng("no IEND chunk: the file is cut short");
}

}  // namespace vcl16
