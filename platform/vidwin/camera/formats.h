// The camera formats vidwin knows: the one table that says, for each, how
// its bytes lie, what it costs to convert and whether vidwin converts it,
// leaves it to libv4l2, or cannot use it. The choice, the converter, the
// notes and the synthetic driver all read it; a format is added here alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace camera {

enum class Family {
  kPacked422,   // Y0 U Y1 V in some order, four bytes for each pair of pixels
  kSemiPlanar,  // a luma plane, then one of interleaved chroma pairs
  kPlanar,      // a luma plane, then two chroma planes
  kGrey,        // luma alone, one byte or two (little-endian) a pixel
  kPackedRgb,   // 2, 3 or 4 bytes a pixel
  kJpeg,        // a JPEG picture a frame (MJPG, JPEG)
  kLibv4l2,     // not converted here: libv4l2 converts it (to BGR3)
  kUnusable,    // neither vidwin nor libv4l2 makes a picture of it
};

struct PixelFormat {
  std::uint32_t fourcc;
  std::string_view name;  // as v4l2-ctl prints it
  Family family;
  // Cheapest to convert first, as bench/capture measures them; only the
  // order counts.
  int cost;
  // Bytes of one pixel in the first plane's row: packed 4:2:2 2, semi-planar
  // and planar 1, grey 1 or 2, packed RGB 2, 3 or 4; JPEG and the rest 0.
  int bytesPerPixel = 0;
  // Packed 4:2:2: byte offsets of the first Y, of U and of V in a pair's four
  // bytes (the second Y is 2 after the first). Packed RGB of 3 or 4 bytes:
  // of R, G and B in a pixel.
  std::int8_t offset[3] = {0, 0, 0};
  // Semi-planar and planar: the chroma's subsampling, 1 or 2 across and down.
  int hsub = 1, vsub = 1;
  // Semi-planar: V before U in each pair; planar: the V plane before U's.
  bool vFirst = false;
  // Each plane in a buffer of its own (the multi-planar API's NM12, YM12, ...).
  bool separatePlanes = false;
  // Grey: the bits that count in each sample (8; 10 to 16 in two bytes, the
  // low ones). 16-bit RGB: the bits of green (5: 1-5-5-5, 6: 5-6-5).
  int bits = 8;
  bool bigEndian = false;  // 16-bit RGB stored high byte first
};

struct FrameSize {
  int width = 0, height = 0;
  bool operator==(const FrameSize&) const = default;
};

// A part of a camera's frame, in its pixels; no width: all of it.
struct Crop {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Crop&) const = default;
};

// Every format in the table.
std::span<const PixelFormat> PixelFormats();
// The table's entry for `fourcc`, or null: a format it does not know,
// which vidwin cannot use.
const PixelFormat* FindPixelFormat(std::uint32_t fourcc);

// Whether vidwin converts frames of this format itself.
bool ConvertsItself(const PixelFormat& format);

// The four characters of a fourcc, trailing blanks dropped ("Y16 " is "Y16").
std::string FourCcText(std::uint32_t fourcc);
// "YUYV" -> its fourcc; blanks fill a shorter text. 0 for more than four.
std::uint32_t FourCcOf(std::string_view text);

// One plane of a frame: its bytes in a row and its rows.
struct PlaneSize {
  std::size_t bytesPerLine, rows;
  std::size_t bytes() const { return bytesPerLine * rows; }
};
// The least row of the first plane for `width` pixels.
std::size_t MinBytesPerLine(const PixelFormat& format, int width);
// The planes of a frame of width x height whose first plane's rows take
// `bytesPerLine` bytes (0, or less than the least: the least), in memory
// order: luma first, then chroma (U's or V's first, as the format lays
// them). None for JPEG and the formats not converted here.
std::vector<PlaneSize> Planes(const PixelFormat& format, int width, int height,
                              std::size_t bytesPerLine = 0);
// The bytes of all planes together.
std::size_t FrameBytes(const PixelFormat& format, int width, int height,
                       std::size_t bytesPerLine = 0);

}  // namespace camera
