/*
 * Turns a numbered test picture into the bytes of a given pixel format, reads the words that
 * describe a camera's quirks, and overwrites frames with repeatable noise. MakeFrame takes its
 * colours from camera_frames::Picture and its plane sizes from camera::Planes, then writes the
 * layout of the format's family. ReadQuirks just records settings; Garble works in place on planes
 * shaped like those MakeFrame returns. The functions here keep no state between calls.
 */
#include "frames.h"

#include <charconv>

#include "camera_frames.h"

namespace camera_replay {

namespace {

using camera::Family;
using camera_frames::Rgb;

// Halves each channel's sum, rounding down: 255 and 0 give 127.
Rgb Mean(Rgb a, Rgb b) {
  return {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
}

}  // namespace

// Gives one byte vector per plane, or nothing if the size is below 1 x 1, camera::Planes has no
// layout for it, or the family isn't handled. JPEG leaves early, as compressed data has no rows
// for bytesPerLine to apply to.
std::optional<std::vector<std::vector<std::uint8_t>>> MakeFrame(const camera::PixelFormat& f, int k,
                                                                int w, int h,
                                                                std::size_t bytesPerLine) {
  if (w < 1 || h < 1) return std::nullopt;
  // Coordinates past the edge repeat the last pixel. With w = 5 the last pair starts at x = 4 and
  // asks for x = 5, which reads pixel 4 again.
  auto at = [&](int x, int y) {
    return camera_frames::Picture(k, std::min(x, w - 1), std::min(y, h - 1), w, h);
  };
  if (f.family == Family::kJpeg) {
    return std::vector<std::vector<std::uint8_t>>{camera_frames::Make(V4L2_PIX_FMT_MJPEG, k, w, h)};
  }
  std::vector<camera::PlaneSize> sizes = camera::Planes(f, w, h, bytesPerLine);
  if (sizes.empty()) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> planes;
  // Bytes that no pixel covers, such as the padding at the end of a row, keep this value.
  for (const camera::PlaneSize& p : sizes) planes.emplace_back(p.bytes(), 0x55);
  auto row = [&](std::size_t plane, int y) {
    return planes[plane].data() + std::size_t(y) * sizes[plane].bytesPerLine;
  };
  using camera_frames::U, camera_frames::V, camera_frames::Y;
  switch (f.family) {
    case Family::kPacked422:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
          // Two pixels share 4 bytes, so the pair at x starts at byte 2 * x. An odd width still
          // writes a full pair: w = 5 needs rows of at least 12 bytes.
          std::uint8_t* p = row(0, y) + 2 * x;
          Rgb a = at(x, y), b = at(x + 1, y), m = Mean(a, b);
          p[f.offset[0]] = Y(a), p[f.offset[0] + 2] = Y(b), p[f.offset[1]] = U(m),
          p[f.offset[2]] = V(m);
        }
      break;
    case Family::kSemiPlanar:
    case Family::kPlanar: {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) row(0, y)[x] = Y(at(x, y));
      // Chroma from the first pixel of each block, U and V in the format's order.
      const bool semi = f.family == Family::kSemiPlanar;
      // The row count comes from the plane's size, so an odd height is rounded as camera::Planes
      // did it, and the clamp in at covers a block that hangs over the edge.
      for (int y = 0; y < int(sizes[1].rows); ++y)
        for (int x = 0; x * f.hsub < w; ++x) {
          Rgb c = at(x * f.hsub, y * f.vsub);
          std::uint8_t first = f.vFirst ? V(c) : U(c), second = f.vFirst ? U(c) : V(c);
          if (semi)
            row(1, y)[2 * x] = first, row(1, y)[2 * x + 1] = second;
          else
            row(1, y)[x] = first, row(2, y)[x] = second;
        }
      break;
    }
    case Family::kGrey:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          unsigned v = Y(at(x, y));
          if (f.bytesPerPixel == 1) {
            row(0, y)[x] = std::uint8_t(v);
          } else {
            // White at 10 bits: 255 << 2 = 1020 = 0x03FC, stored as FC 03.
            v <<= f.bits - 8;  // the low bits of two little-endian bytes
            row(0, y)[2 * x] = std::uint8_t(v), row(0, y)[2 * x + 1] = std::uint8_t(v >> 8);
          }
        }
      break;
    case Family::kPackedRgb:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          Rgb c = at(x, y);
          std::uint8_t* p = row(0, y) + std::size_t(x * f.bytesPerPixel);
          if (f.bytesPerPixel == 2) {
            // Here bits tells the two 16-bit layouts apart: 6 means 5-6-5, anything else 5-5-5
            // with the top bit set. Pure red is 0xF800 in the first and 0xFC00 in the second.
            unsigned v = f.bits == 6 ? unsigned(c.r >> 3 << 11 | c.g >> 2 << 5 | c.b >> 3)
                                     : unsigned(0x8000 | c.r >> 3 << 10 | c.g >> 3 << 5 | c.b >> 3);
            p[f.bigEndian ? 1 : 0] = std::uint8_t(v), p[f.bigEndian ? 0 : 1] = std::uint8_t(v >> 8);
          } else {
            if (f.bytesPerPixel == 4)
              std::fill(p, p + 4, 0xff);  // alpha, or a byte that does not count
            p[f.offset[0]] = std::uint8_t(c.r), p[f.offset[1]] = std::uint8_t(c.g),
            p[f.offset[2]] = std::uint8_t(c.b);
          }
        }
      break;
    default:
      return std::nullopt;
  }
  return planes;
}

// Words are split at commas and spaces, and empty ones are skipped, so empty input gives the
// defaults. The first bad word ends the reading with a reason in why. If a number is given twice,
// the later one counts, though text keeps both words.
std::optional<Quirks> ReadQuirks(std::string_view words, std::string& why) {
  Quirks q;
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find_first_of(", ", at);
    if (end == std::string_view::npos) end = words.size();
    std::string_view word = words.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // Without an equals sign the name is the whole word, which is how the size comparison below
    // catches a bare "padding".
    std::string_view name = word.substr(0, word.find('='));
    std::uint32_t* number = name == "padding"     ? &q.padding
                            : name == "sizeimage" ? &q.sizeimage
                            : name == "trailing"  ? &q.trailing
                            : name == "short"     ? &q.shortEvery
                            : name == "garbage"   ? &q.garbage
                                                  : nullptr;
    if (word == "no-huffman") {
      q.noHuffman = true;
    } else if (!number || name.size() == word.size()) {
      why = "cannot read '" + std::string(word) +
            "' (it knows padding=N, sizeimage=N, no-huffman, trailing=N, short=K, garbage=N)";
      return std::nullopt;
    } else {
      std::string_view value = word.substr(name.size() + 1);
      // Writes straight into q, which is dropped if the value is refused. Trailing characters
      // leave rest short of the end, so "12x" fails as well as "x".
      auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), *number);
      // A megabyte of padding or a million frames is past any camera's.
      if (error != std::errc() || rest != value.data() + value.size() || *number == 0 ||
          *number > (1u << 20)) {
        why = "cannot read '" + std::string(word) + "': " + std::string(name) +
              " takes a number from 1 to 1048576";
        return std::nullopt;
      }
    }
    if (!q.text.empty()) q.text += ' ';
    // The accepted words joined by single spaces: "padding=8,,short=3" becomes "padding=8
    // short=3".
    q.text += word;
  }
  return q;
}

void Garble(std::vector<std::vector<std::uint8_t>>& planes, int k, bool jpeg) {
  // The seed depends on the frame number alone, so a frame gets the same noise on every run. It
  // must not be zero, since the xor and shift steps below would then yield nothing but zeros; k +
  // 1 takes care of frame 0.
  std::uint32_t v = 0x9e3779b9u * std::uint32_t(k + 1);
  for (auto& plane : planes)
    for (std::uint8_t& byte : plane) {
      v ^= v << 13, v ^= v >> 17, v ^= v << 5;
      byte = std::uint8_t(v >> 24);
    }
  // Puts the JPEG start marker back, so the noise still begins like a JPEG image; a first plane
  // too short to hold it is left alone.
  if (jpeg && !planes.empty() && planes.front().size() >= 2)
    planes.front()[0] = 0xFF, planes.front()[1] = 0xD8;
}

}  // namespace camera_replay
