/*
 * Draws a moving test pattern and serves it through the Driver interface, with no device behind
 * it. SyntheticColourIndex gives each pixel its colour from the frame number and place, and both
 * ways of making a frame rest on it: Grab copies pattern rows straight into the DIB, or, with a
 * camera format set, lays out or encodes a picture as a camera would and has FrameConverter turn
 * it into the DIB. The counter frames_ drives the pattern, the unplugging and the size changes.
 * ParseSyntheticEntry makes the options from text and checks ranges that Grab and Pace divide by.
 */
#include "camera/synthetic.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "camera/frame_convert.h"

namespace camera {

namespace {

// The pattern's colours as a colour table, for 8-bit frames.
const std::array<RGBQUAD, kSyntheticPalette.size()> kColourTable = [] {
  std::array<RGBQUAD, kSyntheticPalette.size()> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint32_t c = kSyntheticPalette[i];
    // RGBQUAD stores blue first, and blue is the palette entry's lowest byte.
    table[i] = RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
  }
  return table;
}();

std::vector<BYTE> PatternFormat(int width, int height, int bitCount) {
  if (bitCount == 8) return MakeFormat(width, height, bitCount, kColourTable);
  return MakeFormat(width, height, bitCount, {});
}

// Which of the pattern's four kinds of row picture row y is.
int RowKind(int y, int height) {
  // This geometry must stay that of SyntheticColourIndex, or a cached row would be used where
  // another belongs. At height 120 the bars take rows 0 to 89, the marker 94 to 108, the number
  // strip 113 to 119, and the plain band (kind 1) lies above and below the marker.
  int bars = height * 3 / 4, strip = std::max(1, height / 16);
  if (y < bars) return 0;
  if (y >= height - strip) return 3;
  int side = std::max(1, height / 8);
  int top = bars + std::max(0, (height - strip - bars - side) / 2);
  return y >= top && y < top + side ? 2 : 1;
}

// Row y of frame n into `out`, rowBytes long (its padding zero).
void MakeRow(std::uint32_t n, int y, const BITMAPINFOHEADER& h, std::size_t rowBytes,
             std::vector<BYTE>& out) {
  // Refilling the caller's vector keeps its memory from frame to frame, and clears what an earlier
  // row left in the padding.
  out.assign(rowBytes, 0);
  for (int x = 0; x < h.biWidth; ++x) {
    int index = SyntheticColourIndex(n, x, y, h.biWidth, h.biHeight);
    std::uint32_t c = kSyntheticPalette[std::size_t(index)];
    BYTE r = BYTE(c >> 16), g = BYTE(c >> 8), b = BYTE(c);
    switch (h.biBitCount) {
      case 8:
        out[std::size_t(x)] = BYTE(index);
        break;
      case 16: {
        // Five bits a channel with red highest: 255, 128, 0 gives 31 << 10 | 16 << 5 = 0x7E00,
        // stored as 00 7E, low byte first.
        auto v = std::uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        out[2 * std::size_t(x)] = BYTE(v), out[2 * std::size_t(x) + 1] = BYTE(v >> 8);
        break;
      }
      case 32:  // a camera's picture, before it is encoded
        out[4 * std::size_t(x)] = b, out[4 * std::size_t(x) + 1] = g,
                out[4 * std::size_t(x) + 2] = r;
        out[4 * std::size_t(x) + 3] = 255;
        break;
      default:
        out[3 * std::size_t(x)] = b, out[3 * std::size_t(x) + 1] = g,
                out[3 * std::size_t(x) + 2] = r;
    }
  }
}

std::vector<BYTE> MakeRow(std::uint32_t n, int y, const BITMAPINFOHEADER& h, std::size_t rowBytes) {
  std::vector<BYTE> out;
  MakeRow(n, y, h, rowBytes, out);
  return out;
}

// The pattern's four kinds of row (RowKind) for one format. The bars and the
// plain band are the same in every frame, so they are made once for the
// format; the marker's row and the number strip, which move with the frame
// number, are made again for each frame, into the same memory.
class PatternRows {
 public:
  // The reference stays good only until a later call remakes that kind of row, so callers copy it
  // out at once. rowBytes is not compared with the last call's: it has to follow from the width
  // and bit count in `h`.
  const std::vector<BYTE>& Row(std::uint32_t n, int y, const BITMAPINFOHEADER& h,
                               std::size_t rowBytes) {
    if (h.biWidth != width_ || h.biHeight != height_ || h.biBitCount != bitCount_) {
      for (auto& made : made_) made.reset();
      width_ = h.biWidth, height_ = h.biHeight, bitCount_ = h.biBitCount;
    }
    const int kind = RowKind(y, h.biHeight);
    // Kinds 2 and 3, the marker's rows and the number strip, depend on n.
    const bool moves = kind >= 2;
    std::optional<std::uint32_t>& made = made_[std::size_t(kind)];
    // All rows of a kind are alike within a frame, so whichever y comes first makes the row for
    // the rest.
    if (!made || (moves && *made != n)) {
      MakeRow(n, y, h, rowBytes, rows_[std::size_t(kind)]);
      made = n;
    }
    return rows_[std::size_t(kind)];
  }

 private:
  LONG width_ = 0, height_ = 0;
  WORD bitCount_ = 0;
  std::vector<BYTE> rows_[4];
  std::optional<std::uint32_t> made_[4];  // the frame each row was made for
};

// Frame n at w x h as a camera sends it: YUYV, or JPEG (4:2:2, quality 85).
// BT.601's studio-range luma and chroma of a 0xAARRGGBB pixel, in integers.
BYTE LumaOf(std::uint32_t c) {
  // The weights add up to 220, so white gives (220 * 255 + 128) / 256 + 16 = 235 and black 16.
  const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
  return BYTE((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
}
BYTE UOf(std::uint32_t c) {
  // The weights add up to zero, so any grey gives 128. Pure blue gives 240; yellow gives 17, as
  // the division truncates towards zero.
  const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
  return BYTE(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
}
BYTE VOf(std::uint32_t c) {
  // As for U, grey gives 128; here red gives 240 and cyan 17.
  const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
  return BYTE(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
}

// A picture of 32-bit pixels laid out as a camera of `format` sends it,
// its planes one after another, rows without padding.
std::vector<BYTE> LayOut(const PixelFormat& format, const std::vector<std::uint32_t>& pixels, int w,
                         int h) {
  const std::vector<PlaneSize> planes = Planes(format, w, h);
  std::vector<BYTE> out(FrameBytes(format, w, h));
  std::size_t start[3] = {};
  // Each plane starts where the one before ends; FromCamera cuts the buffer up again by the same
  // sums.
  for (std::size_t p = 1; p < planes.size(); ++p) start[p] = start[p - 1] + planes[p - 1].bytes();
  auto at = [&](std::size_t plane, int row, std::size_t offset) -> BYTE& {
    return out[start[plane] + std::size_t(row) * planes[plane].bytesPerLine + offset];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
      const auto ux = std::size_t(x);
      switch (format.family) {
        case Family::kPacked422:
          // Two pixels share four bytes, their lumas two bytes apart: pixel 5 is the second of
          // group 2, so its luma is at 8 + offset[0] + 2.
          at(0, y, ux / 2 * 4 + std::size_t(format.offset[0]) + ux % 2 * 2) = LumaOf(c);
          // The even pixel's chroma stands for the pair; nothing is averaged.
          if (x % 2 == 0) {
            at(0, y, ux / 2 * 4 + std::size_t(format.offset[1])) = UOf(c);
            at(0, y, ux / 2 * 4 + std::size_t(format.offset[2])) = VOf(c);
          }
          break;
        case Family::kSemiPlanar:
        case Family::kPlanar: {
          at(0, y, ux) = LumaOf(c);
          // Only the top left pixel of each hsub x vsub block gives chroma. With both 2, pixel (2,
          // 2) writes the sample at column 1 of chroma row 1.
          if (x % format.hsub || y % format.vsub) break;
          const std::size_t cx = ux / std::size_t(format.hsub);
          const int cy = y / format.vsub;
          if (format.family == Family::kSemiPlanar) {
            // vFirst counts as 0 or 1: when V leads, U moves to the odd byte and V to the even
            // one.
            at(1, cy, 2 * cx + format.vFirst) = UOf(c);
            at(1, cy, 2 * cx + !format.vFirst) = VOf(c);
          } else {
            // In planar formats vFirst swaps whole planes instead of neighbouring bytes.
            at(format.vFirst ? 2 : 1, cy, cx) = UOf(c);
            at(format.vFirst ? 1 : 2, cy, cx) = VOf(c);
          }
          break;
        }
        case Family::kGrey: {
          // Full range, unlike LumaOf: the weights add up to 256, so white stays 255 and black 0.
          const unsigned light =
              (77 * (c >> 16 & 255) + 150 * (c >> 8 & 255) + 29 * (c & 255) + 128) / 256;
          if (format.bytesPerPixel == 1) {
            at(0, y, ux) = BYTE(light);
          } else {
            // Eight bits are moved to the top of the sample's range: with 10 bits, 255 becomes
            // 1020, stored as FC 03.
            const unsigned v = light << (format.bits - 8);
            at(0, y, 2 * ux) = BYTE(v), at(0, y, 2 * ux + 1) = BYTE(v >> 8);
          }
          break;
        }
        default: {  // packed RGB
          const unsigned r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
          const std::size_t o = ux * std::size_t(format.bytesPerPixel);
          if (format.bytesPerPixel == 2) {
            // Green's width places red: with 6 bits red starts at bit 11, with 5 at bit 10, which
            // leaves the top bit clear. Full green in 5-6-5 is 63 << 5 = 0x07E0.
            const int gb = format.bits;
            const unsigned v = (r >> 3) << (5 + gb) | (g >> (8 - gb)) << 5 | b >> 3;
            // bigEndian counts as 0 or 1 here, so it swaps the places of the low and the high
            // byte.
            at(0, y, o + format.bigEndian) = BYTE(v),
                         at(0, y, o + !format.bigEndian) = BYTE(v >> 8);
          } else {
            at(0, y, o + std::size_t(format.offset[0])) = BYTE(r);
            at(0, y, o + std::size_t(format.offset[1])) = BYTE(g);
            at(0, y, o + std::size_t(format.offset[2])) = BYTE(b);
          }
        }
      }
    }
  return out;
}

std::vector<BYTE> CameraFrameBytes(std::uint32_t fourcc, std::uint32_t n, int w, int h) {
  BITMAPINFOHEADER picture{};
  // Here the rows run from the top down, the order in which cameras send them and LayOut and the
  // JPEG encoder read them; only the DIB is bottom-up.
  picture.biWidth = w, picture.biHeight = h, picture.biBitCount = 32;
  const std::size_t argbRow = std::size_t(w) * 4;
  std::vector<BYTE> image(argbRow * std::size_t(h));
  // Four kinds of row, each made once (see Grab).
  std::vector<BYTE> made[4];
  for (int y = 0; y < h; ++y) {
    std::vector<BYTE>& row = made[std::size_t(RowKind(y, h))];
    // One call draws one frame, so even the moving kinds need making only once.
    if (row.empty()) row = MakeRow(n, y, picture, argbRow);
    std::copy(row.begin(), row.end(), image.begin() + std::ptrdiff_t(std::size_t(y) * argbRow));
  }
  // The fourcc must be in the table, as the result is used without a test; ParseSyntheticEntry
  // takes no others.
  const PixelFormat& format = *FindPixelFormat(fourcc);
  if (format.family != Family::kJpeg) {
    // The rows are bytes (blue, green, red, alpha) on every machine.
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const BYTE* p = image.data() + 4 * i;
      pixels[i] =
          std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    return LayOut(format, pixels, w, h);
  }
  // With a null buffer and no flags TurboJPEG allocates the output itself, so tjFree has to
  // release it. If the encoder cannot be made or fails, the result is empty.
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::vector<BYTE> out;
  if (encoder && tjCompress2(encoder, image.data(), w, int(argbRow), h, TJPF_BGRX, &jpeg, &size,
                             TJSAMP_422, 85, 0) == 0)
    out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  if (encoder) tjDestroy(encoder);
  return out;
}

// format_ is the DIB format in force, from which Grab reads its sizes; the asked sizes remember
// what SetFormat last took, so that a resize can go back to it.
class SyntheticDriver final : public Driver {
 public:
  explicit SyntheticDriver(const SyntheticOptions& options)
      : options_(options), format_(PatternFormat(160, 120, 24)) {}

  std::span<const BYTE> Format() const override {
    if (options_.fault == SyntheticFault::kNoFormat) return {};
    // 20 bytes are half a BITMAPINFOHEADER, so a caller has to check the length before it reads
    // the header.
    if (options_.fault == SyntheticFault::kTinyFormat) return std::span(format_).first(20);
    return format_;
  }

  Result<> SetFormat(const BITMAPINFOHEADER& r) override {
    if (options_.fault == SyntheticFault::kFormat)
      return Failure{"Synthetic driver: told to refuse every format"};
    if (r.biCompression != BI_RGB)
      return Failure{"Synthetic driver: only uncompressed (BI_RGB) formats are offered"};
    if (r.biBitCount != 8 && r.biBitCount != 16 && r.biBitCount != 24)
      return Failure{"Synthetic driver: " + std::to_string(r.biBitCount) +
                     " bits per pixel is not offered (8, 16 or 24)"};
    // A negative height, which means a top-down DIB, is refused here too. Up to this point nothing
    // has changed, so a refusal leaves the format before in force.
    if (r.biWidth < 1 || r.biWidth > kMaxSide || r.biHeight < 1 || r.biHeight > kMaxSide)
      return Failure{"Synthetic driver: " + std::to_string(r.biWidth) + " x " +
                     std::to_string(r.biHeight) + " is not offered (bottom-up frames of 1 x 1 to " +
                     std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + ")"};
    format_ = PatternFormat(r.biWidth, r.biHeight, r.biBitCount);
    askedWidth_ = r.biWidth, askedHeight_ = r.biHeight;
    return {};
  }

  Result<std::size_t> Grab(std::span<BYTE> frame) override {
    if (options_.fault == SyntheticFault::kGrab)
      return Failure{"Synthetic driver: told to fail every grab"};
    // With unplug=N exactly N frames go out first. A refused grab does not advance frames_, so the
    // condition holds until the device returns, and replugged_ keeps it from being unplugged
    // again.
    if (options_.unplugAfter && frames_ >= *options_.unplugAfter && !replugged_) {
      auto now = std::chrono::steady_clock::now();
      // The time away runs from the first grab refused, not from the last frame delivered.
      if (!unpluggedAt_) unpluggedAt_ = now;
      if (!options_.replugAfterMs ||
          now < *unpluggedAt_ + std::chrono::milliseconds(*options_.replugAfterMs))
        return Failure{"Synthetic driver: the device was unplugged"};
      replugged_ = true;
    }
    // The size changes with the frame: the capture window has sized its
    // buffer by the format before, so a frame that grows arrives short.
    if (options_.resizeEvery && frames_ > 0 && frames_ % *options_.resizeEvery == 0) {
      BITMAPINFOHEADER now;
      // The format is a vector of plain bytes, so its header is copied out rather than read
      // through a cast pointer.
      std::memcpy(&now, format_.data(), sizeof now);
      bool full = now.biWidth == askedWidth_ && now.biHeight == askedHeight_;
      format_ = full ? PatternFormat(std::max(1, int(askedWidth_) / 2),
                                     std::max(1, int(askedHeight_) / 2), now.biBitCount)
                     : PatternFormat(askedWidth_, askedHeight_, now.biBitCount);
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, format_.data(), sizeof h);
    std::size_t rowBytes = std::size_t(DibRowBytes(h.biWidth, h.biBitCount));
    // The buffer may have been sized for a smaller format, so no more is written than it holds.
    std::size_t size = std::min(frame.size(), rowBytes * std::size_t(h.biHeight));
    if (options_.fault == SyntheticFault::kShortFrame) size /= 2;
    // Waits only once a frame is certain to be tried: the refusals above return at once.
    if (options_.rate) Pace();
    // Counted before the conversion, so a frame that fails to convert still uses up its number.
    std::uint32_t n = frames_++;
    if (options_.cameraFormat) {
      auto converted = FromCamera(n, h, frame.first(size));
      if (!converted.ok()) return converted.failure();
      return size;
    }
    // At 160 x 120 in 24 bits a row takes 480 bytes; a frame cut to 28800 bytes holds 60 rows, the
    // lower half of the picture.
    std::size_t rows = size / rowBytes;
    // A part row at the end (a short frame) stays zero.
    std::fill(frame.begin() + std::ptrdiff_t(rows * rowBytes), frame.begin() + std::ptrdiff_t(size),
              BYTE(0));
    for (std::size_t stored = 0; stored < rows; ++stored) {
      int y = h.biHeight - 1 - int(stored);  // bottom-up: stored row 0 is the bottom
      const std::vector<BYTE>& row = pattern_.Row(n, y, h, rowBytes);
      std::copy(row.begin(), row.end(), frame.begin() + std::ptrdiff_t(stored * rowBytes));
    }
    return size;
  }

 private:
  // Frame n of the camera, converted into the DIB `h` describes.
  Result<std::size_t> FromCamera(std::uint32_t n, const BITMAPINFOHEADER& h,
                                 std::span<BYTE> frame) {
    // Without a size of its own the camera follows the DIB, so a resize changes its size as well
    // and starts a new cycle.
    auto [w, ht] = options_.cameraSize.value_or(std::pair{int(h.biWidth), int(h.biHeight)});
    const std::uint32_t fourcc = *options_.cameraFormat;
    if (cycleSize_ != std::pair{w, ht}) {
      // Uncompressed frames are large: the cycle is shorter where 32 would not fit.
      const PixelFormat& format = *FindPixelFormat(fourcc);
      // At least one frame is kept however large it is, which also keeps the modulo below from
      // dividing by zero.
      const std::size_t length =
          format.family == Family::kJpeg
              ? kSyntheticJpegCycle
              : std::clamp<std::size_t>(kSyntheticCycleBytes / FrameBytes(format, w, ht), 1,
                                        kSyntheticJpegCycle);
      cycle_.assign(length, {});
      cycleSize_ = {w, ht};
    }
    // The picture, its number strip included, is that of k: in a cycle of 8, frame 10 shows number
    // 2 again.
    const std::uint32_t k = n % std::uint32_t(cycle_.size());
    std::vector<BYTE>& camera = cycle_[k];
    // Making a frame costs far more than sending it again, so each is kept. One whose encoding
    // failed is empty and is tried anew on its next turn.
    if (camera.empty()) camera = CameraFrameBytes(fourcc, k, w, ht);
    // A stride of 0 means rows without padding, as LayOut writes them. The spans point into
    // cycle_, which must stay as it is until Convert returns.
    CameraFrame from{fourcc, w, ht, 0, camera};
    // A format of planes apart comes in buffers of its own, as from a camera.
    const PixelFormat& format = *FindPixelFormat(fourcc);
    if (format.separatePlanes) {
      const std::vector<PlaneSize> planes = Planes(format, w, ht);
      std::size_t at = planes[0].bytes();
      // With planes apart, `bytes` may hold the first plane alone; the others go into `apart` from
      // index 0 on.
      from.bytes = std::span<const BYTE>(camera).first(at);
      for (std::size_t p = 1; p < planes.size(); ++p) {
        from.apart[p - 1] = {std::span<const BYTE>(camera).subspan(at, planes[p].bytes()), 0};
        at += planes[p].bytes();
      }
    }
    auto converted =
        converter_.Convert(from, {int(h.biWidth), int(h.biHeight), h.biBitCount, frame});
    if (!converted.ok()) return Failure{"Synthetic driver: " + converted.failure().text};
    return converted;
  }

  // A camera of `rate` frames a second has the next frame no sooner than
  // 1 / rate after the last (at most a second).
  void Pace() {
    auto now = std::chrono::steady_clock::now();
    // The parser takes no rate below 1, so this does not divide by zero; 30 frames a second give
    // 33333 microseconds.
    auto period = std::chrono::microseconds(1000000 / *options_.rate);
    if (lastFrame_ && now < *lastFrame_ + period) {
      std::this_thread::sleep_until(*lastFrame_ + period);
      // The time planned is kept, not the time of waking, so late wake-ups do not add up. A grab
      // that comes late starts the pace afresh from now, with no burst to catch up.
      now = *lastFrame_ + period;
    }
    lastFrame_ = now;
  }

  SyntheticOptions options_;
  PatternRows pattern_;
  FrameConverter converter_;
  std::vector<std::vector<BYTE>> cycle_;  // the cycle's camera frames, made when first sent
  std::pair<int, int> cycleSize_{0, 0};
  std::optional<std::chrono::steady_clock::time_point> lastFrame_;
  std::optional<std::chrono::steady_clock::time_point> unpluggedAt_;
  bool replugged_ = false;
  std::vector<BYTE> format_;
  // Frames tried so far, and the next frame's number; refused grabs are not counted.
  std::uint32_t frames_ = 0;
  LONG askedWidth_ = 160, askedHeight_ = 120;  // the size to return to
};

// The frame count of an option "NAME=N", or nothing when `option` is another
// option or N is not a plain decimal number.
std::optional<std::uint32_t> CountOption(std::string_view option, std::string_view name) {
  // `name` includes the '=', so a longer option name does not match by its beginning.
  if (option.substr(0, name.size()) != name) return std::nullopt;
  std::string_view digits = option.substr(name.size());
  std::uint32_t count = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The number must take up the whole rest: "10x", "-1", an empty text and a value beyond 32 bits
  // all give nothing.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return count;
}

}  // namespace

int SyntheticColourIndex(std::uint32_t n, int x, int y, int width, int height) {
  int bars = height * 3 / 4;
  // Eight bars of equal width: at 160 pixels each takes 20, so x = 45 is in bar 2. The product is
  // made in 64 bits so that it cannot overflow.
  if (y < bars) return int(std::int64_t(x) * 8 / width);
  int strip = std::max(1, height / 16);
  if (y >= height - strip) {
    // Sixteen blocks spell the low 16 bits of n, highest bit on the left: n = 5 lights blocks 13
    // and 15. The strip repeats after 65536 frames.
    int block = int(std::int64_t(x) * 16 / width);
    return (n >> (15 - block) & 1) ? kSyntheticBitOn : kSyntheticBitOff;
  }
  int side = std::max(1, height / 8);
  // The marker moves 4 pixels a frame and starts again before it would leave the picture. At 160 x
  // 120 its side is 15 and travel 145: frame 36 has it at 144, frame 37 at 148 - 145 = 3. The
  // floor of 1 keeps the modulo from dividing by zero.
  int travel = std::max(1, width - side);
  int left = int(std::uint64_t(n) * 4 % std::uint64_t(travel));
  int top = bars + std::max(0, (height - strip - bars - side) / 2);
  if (x >= left && x < left + side && y >= top && y < top + side) return kSyntheticMarker;
  return kSyntheticBackground;
}

Result<SyntheticOptions> ParseSyntheticEntry(std::string_view entry) {
  constexpr std::string_view kName = "synthetic";
  // The name must end the entry or be followed by ':', so that a longer word starting with it is
  // refused.
  if (entry.substr(0, kName.size()) != kName ||
      (entry.size() > kName.size() && entry[kName.size()] != ':'))
    return Failure{std::string(1, '\'').append(entry).append("' is not a synthetic driver entry")};
  SyntheticOptions options;
  std::string_view rest = entry.substr(kName.size());
  while (!rest.empty()) {
    // On each pass `rest` begins with a ':': the test above sees to the first, and each option
    // ends just before the next. A ':' with nothing after it is an empty option and is refused as
    // unknown.
    rest.remove_prefix(1);  // the ':'
    std::string_view option = rest.substr(0, rest.find(':'));
    rest.remove_prefix(option.size());
    static constexpr std::pair<std::string_view, SyntheticFault> kFaults[] = {
        {"fault=connect", SyntheticFault::kConnect},
        {"fault=format", SyntheticFault::kFormat},
        {"fault=grab", SyntheticFault::kGrab},
        {"fault=short", SyntheticFault::kShortFrame},
        {"fault=noformat", SyntheticFault::kNoFormat},
        {"fault=tinyformat", SyntheticFault::kTinyFormat},
    };
    auto fault = std::find_if(std::begin(kFaults), std::end(kFaults),
                              [&](const auto& f) { return f.first == option; });
    if (fault != std::end(kFaults)) {
      options.fault = fault->second;
      continue;
    }
    if (auto frames = CountOption(option, "unplug=")) {
      options.unplugAfter = *frames;
      continue;
    }
    if (auto ms = CountOption(option, "replug=")) {
      options.replugAfterMs = *ms;
      continue;
    }
    // resize=0 falls through to the error below, since Grab takes a modulo by it.
    if (auto frames = CountOption(option, "resize="); frames && *frames > 0) {
      options.resizeEvery = *frames;
      continue;
    }
    // A fourcc of any format vidwin converts, in either case ("format=nv12",
    // "format=Y16"); "mjpeg" is MJPG.
    if (option.starts_with("format=")) {
      std::string name(option.substr(7));
      for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      if (name == "MJPEG") name = "MJPG";
      // Formats that only libv4l2 converts are refused along with unknown names, as the driver's
      // frames go through FrameConverter.
      const PixelFormat* format = FindPixelFormat(FourCcOf(name));
      if (format && ConvertsItself(*format)) {
        options.cameraFormat = format->fourcc;
        continue;
      }
    }
    if (auto rate = CountOption(option, "rate="); rate && *rate >= 1 && *rate <= 1000) {
      options.rate = *rate;
      continue;
    }
    if (std::size_t by = option.find('x');
        option.starts_with("size=") && by != std::string_view::npos) {
      // "size=640x480" is cut before the 'x' into "size=640" and "x480", and each half is read as
      // a count with its own prefix.
      auto width = CountOption(option.substr(0, by), "size=");
      auto height = CountOption(option.substr(by), "x");
      if (width && height && *width >= 1 && *width <= kMaxSide && *height >= 1 &&
          *height <= kMaxSide) {
        options.cameraSize = std::pair{int(*width), int(*height)};
        continue;
      }
    }
    return Failure{"Synthetic driver: unknown option '" + std::string(option) +
                   "' (fault=connect, fault=format, fault=grab, fault=short, fault=noformat, "
                   "fault=tinyformat, unplug=N, replug=MS, resize=N, format=FOURCC of a format "
                   "vidwin converts (yuyv, nv12, grey, "
                   "mjpeg, ...), size=WxH, "
                   "rate=N)"};
  }
  // Checked after the loop, so replug= may come before unplug= in the entry.
  if (options.replugAfterMs && !options.unplugAfter)
    return Failure{"Synthetic driver: replug=MS comes back from an unplug=N"};
  return options;
}

Result<std::unique_ptr<Driver>> OpenSynthetic(const SyntheticOptions& options) {
  // This fault acts here, before there is a driver; the others act in its methods.
  if (options.fault == SyntheticFault::kConnect)
    return Failure{"Synthetic driver: told to have no device"};
  return std::unique_ptr<Driver>(std::make_unique<SyntheticDriver>(options));
}

}  // namespace camera
