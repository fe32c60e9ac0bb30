/*
 * Holds a constant table of camera pixel formats and computes from its rows how a frame lies in
 * memory. Small compile-time builders fill in the rows, one builder for each group of similar
 * layouts, so that the fields a group does not use keep their defaults. Size questions go from the
 * least row length to the list of planes and from there to the total of bytes. A bytes-per-pixel
 * of zero marks formats without a computable layout, and the plane calculation relies on it.
 */
#include "camera/formats.h"

#include <algorithm>

namespace camera {

namespace {

// Packs the first character into the lowest byte, as V4L2 does: "YUYV" becomes 0x56595559. The
// parameter type accepts just four characters and the terminator, so a shorter name must be
// written with its blanks ("Y10 ") or it does not compile. The casts to unsigned char keep a
// character above 127 from spreading its sign over the other bytes.
constexpr std::uint32_t F(const char (&s)[5]) {
  return std::uint32_t(static_cast<unsigned char>(s[0])) |
         std::uint32_t(static_cast<unsigned char>(s[1])) << 8 |
         std::uint32_t(static_cast<unsigned char>(s[2])) << 16 |
         std::uint32_t(static_cast<unsigned char>(s[3])) << 24;
}

using enum Family;

// Costs in the order bench/capture measures them (side/..._vs_memcpy, 640 x
// 480 into 400 x 300 x 16): grey of 8 and 16 bits, packed 4:2:2, 16-bit RGB,
// planar, grey of 10 to 14 bits, semi-planar, 24- and 32-bit RGB, JPEG, then
// libv4l2's own conversion.
constexpr int kLibv4l2Cost = 200, kUnusableCost = 1000;

// The arguments y, u and v are positions in a four-byte pair, not an order of channels. UYVY has
// 1, 0, 2: U at byte 0, Y at 1, V at 2 and the second Y at 3. Two bytes a pixel is thus an
// average, and a row must still hold whole pairs.
constexpr PixelFormat Packed422(const char (&fourcc)[5], std::string_view name, std::int8_t y,
                                std::int8_t u, std::int8_t v) {
  return {.fourcc = F(fourcc),
          .name = name,
          .family = kPacked422,
          .cost = 20,
          .bytesPerPixel = 2,
          .offset = {y, u, v}};
}
// One byte a pixel counts the luma alone; the chroma's share follows from hsub and vsub when the
// planes are laid out. Separate buffers do not alter the sizes computed here, just where the
// converter looks for the later planes.
constexpr PixelFormat Chroma(const char (&fourcc)[5], std::string_view name, Family family,
                             int cost, int hsub, int vsub, bool vFirst, bool separate) {
  return {.fourcc = F(fourcc),
          .name = name,
          .family = family,
          .cost = cost,
          .bytesPerPixel = 1,
          .hsub = hsub,
          .vsub = vsub,
          .vFirst = vFirst,
          .separatePlanes = separate};
}
// 16-bit samples cost less than those of 10 to 14 bits because the converter reads just their high
// byte. The others need both bytes and a shift by bits - 8: a 10-bit 1023 shifted by 2 gives 255.
constexpr PixelFormat Grey(const char (&fourcc)[5], std::string_view name, int bits) {
  return {.fourcc = F(fourcc),
          .name = name,
          .family = kGrey,
          .cost = bits == 8    ? 10
                  : bits == 16 ? 15
                               : 37,
          .bytesPerPixel = bits == 8 ? 1 : 2,
          .bits = bits};
}
// The arguments r, g and b are byte positions in memory. For "RGB4" they are 1, 2, 3, so byte 0 is
// skipped.
constexpr PixelFormat Rgb(const char (&fourcc)[5], std::string_view name, int bytes, std::int8_t r,
                          std::int8_t g, std::int8_t b) {
  return {.fourcc = F(fourcc),
          .name = name,
          .family = kPackedRgb,
          .cost = bytes == 3 ? 80 : 85,
          .bytesPerPixel = bytes,
          .offset = {r, g, b}};
}
// The channel offsets stay zero since channels here are bit fields: blue takes the low five bits,
// green starts at bit 5 and red at bit 5 + greenBits, which is 11 for 5-6-5 and 10 for 1-5-5-5.
constexpr PixelFormat Rgb16(const char (&fourcc)[5], std::string_view name, int greenBits,
                            bool bigEndian) {
  return {.fourcc = F(fourcc),
          .name = name,
          .family = kPackedRgb,
          .cost = 25,
          .bytesPerPixel = 2,
          .bits = greenBits,
          .bigEndian = bigEndian};
}
// Leaves bytesPerPixel at zero, so these formats have no planes and a frame size of 0.
constexpr PixelFormat Other(const char (&fourcc)[5], std::string_view name, Family family) {
  return {.fourcc = F(fourcc),
          .name = name,
          .family = family,
          .cost = family == kJpeg      ? 100
                  : family == kLibv4l2 ? kLibv4l2Cost
                                       : kUnusableCost};
}

// Lookups stop at the first match, so a second row with the same fourcc would go unseen. The order
// of rows says nothing about preference; that is what the cost is for.
constexpr PixelFormat kTable[] = {
    Grey("GREY", "8-bit Greyscale", 8),
    Grey("Y10 ", "10-bit Greyscale", 10),
    Grey("Y12 ", "12-bit Greyscale", 12),
    Grey("Y14 ", "14-bit Greyscale", 14),
    Grey("Y16 ", "16-bit Greyscale", 16),

    Packed422("YUYV", "YUYV 4:2:2", 0, 1, 3),
    Packed422("YVYU", "YVYU 4:2:2", 0, 3, 1),
    Packed422("UYVY", "UYVY 4:2:2", 1, 0, 2),
    Packed422("VYUY", "VYUY 4:2:2", 1, 2, 0),

    Chroma("NV12", "Y/UV 4:2:0", kSemiPlanar, 40, 2, 2, false, false),
    Chroma("NV21", "Y/VU 4:2:0", kSemiPlanar, 40, 2, 2, true, false),
    Chroma("NV16", "Y/UV 4:2:2", kSemiPlanar, 42, 2, 1, false, false),
    Chroma("NV61", "Y/VU 4:2:2", kSemiPlanar, 42, 2, 1, true, false),
    Chroma("NV24", "Y/UV 4:4:4", kSemiPlanar, 55, 1, 1, false, false),
    Chroma("NV42", "Y/VU 4:4:4", kSemiPlanar, 55, 1, 1, true, false),
    Chroma("NM12", "Y/UV 4:2:0 (N-C)", kSemiPlanar, 40, 2, 2, false, true),
    Chroma("NM21", "Y/VU 4:2:0 (N-C)", kSemiPlanar, 40, 2, 2, true, true),
    Chroma("NM16", "Y/UV 4:2:2 (N-C)", kSemiPlanar, 42, 2, 1, false, true),
    Chroma("NM61", "Y/VU 4:2:2 (N-C)", kSemiPlanar, 42, 2, 1, true, true),

    Chroma("YU12", "Planar YUV 4:2:0", kPlanar, 35, 2, 2, false, false),
    Chroma("YV12", "Planar YVU 4:2:0", kPlanar, 35, 2, 2, true, false),
    Chroma("422P", "Planar YUV 4:2:2", kPlanar, 36, 2, 1, false, false),
    Chroma("YM12", "Planar YUV 4:2:0 (N-C)", kPlanar, 35, 2, 2, false, true),
    Chroma("YM21", "Planar YVU 4:2:0 (N-C)", kPlanar, 35, 2, 2, true, true),
    Chroma("YM16", "Planar YUV 4:2:2 (N-C)", kPlanar, 36, 2, 1, false, true),
    Chroma("YM61", "Planar YVU 4:2:2 (N-C)", kPlanar, 36, 2, 1, true, true),
    Chroma("YM24", "Planar YUV 4:4:4 (N-C)", kPlanar, 45, 1, 1, false, true),
    Chroma("YM42", "Planar YVU 4:4:4 (N-C)", kPlanar, 45, 1, 1, true, true),

    Rgb16("RGBP", "16-bit RGB 5-6-5", 6, false),
    Rgb16("RGBR", "16-bit RGB 5-6-5 BE", 6, true),
    Rgb16("RGBO", "16-bit A/XRGB 1-5-5-5", 5, false),
    Rgb16("RGBQ", "16-bit A/XRGB 1-5-5-5 BE", 5, true),
    Rgb16("AR15", "16-bit ARGB 1-5-5-5", 5, false),
    Rgb16("XR15", "16-bit XRGB 1-5-5-5", 5, false),
    Rgb("RGB3", "24-bit RGB 8-8-8", 3, 0, 1, 2),
    Rgb("BGR3", "24-bit BGR 8-8-8", 3, 2, 1, 0),
    Rgb("BGR4", "32-bit BGRA/X 8-8-8-8", 4, 2, 1, 0),
    Rgb("RGB4", "32-bit A/XRGB 8-8-8-8", 4, 1, 2, 3),
    Rgb("AR24", "32-bit BGRA 8-8-8-8", 4, 2, 1, 0),
    Rgb("XR24", "32-bit BGRX 8-8-8-8", 4, 2, 1, 0),
    Rgb("BA24", "32-bit ARGB 8-8-8-8", 4, 1, 2, 3),
    Rgb("BX24", "32-bit XRGB 8-8-8-8", 4, 1, 2, 3),
    Rgb("AB24", "32-bit RGBA 8-8-8-8", 4, 0, 1, 2),
    Rgb("XB24", "32-bit RGBX 8-8-8-8", 4, 0, 1, 2),
    Rgb("RA24", "32-bit ABGR 8-8-8-8", 4, 3, 2, 1),
    Rgb("RX24", "32-bit XBGR 8-8-8-8", 4, 3, 2, 1),

    Other("MJPG", "Motion-JPEG", kJpeg),
    Other("JPEG", "JFIF JPEG", kJpeg),

    // libv4lconvert's sources that are not converted here.
    Other("BA81", "8-bit Bayer BGBG/GRGR", kLibv4l2),
    Other("GBRG", "8-bit Bayer GBGB/RGRG", kLibv4l2),
    Other("GRBG", "8-bit Bayer GRGR/BGBG", kLibv4l2),
    Other("RGGB", "8-bit Bayer RGRG/GBGB", kLibv4l2),
    Other("Y10B", "10-bit Greyscale (Packed)", kLibv4l2),
    Other("HM12", "YUV 4:2:0 (16x16 Macroblocks)", kLibv4l2),
    Other("M420", "YUV 4:2:0 (M420)", kLibv4l2),
    Other("PJPG", "GSPCA PJPG", kLibv4l2),
    Other("JPGL", "JPEG Lite", kLibv4l2),
    Other("CPIA", "GSPCA CPiA YUV", kLibv4l2),
    Other("S501", "GSPCA SPCA501", kLibv4l2),
    Other("S505", "GSPCA SPCA505", kLibv4l2),
    Other("S508", "GSPCA SPCA508", kLibv4l2),
    Other("S561", "GSPCA SPCA561", kLibv4l2),
    Other("S910", "GSPCA SN9C10X", kLibv4l2),
    Other("S920", "GSPCA SN9C20X I420", kLibv4l2),
    Other("SONX", "GSPCA SN9C2028", kLibv4l2),
    Other("P207", "GSPCA PAC207", kLibv4l2),
    Other("M310", "GSPCA MR97310A", kLibv4l2),
    Other("JL20", "GSPCA JL2005BCD", kLibv4l2),
    Other("905C", "GSPCA SQ905C", kLibv4l2),
    Other("O511", "GSPCA OV511", kLibv4l2),
    Other("O518", "GSPCA OV518", kLibv4l2),
    Other("S680", "GSPCA STV0680", kLibv4l2),
    Other("S401", "GSPCA SE401", kLibv4l2),
    Other("KONI", "GSPCA KONICA420", kLibv4l2),

    // Named so that the notes say what they are; any fourcc not in the
    // table cannot be used either.
    Other("H264", "H.264", kUnusable),
    Other("HEVC", "HEVC", kUnusable),
    Other("MPEG", "MPEG-1/2/4", kUnusable),
    Other("MPG4", "MPEG-4 Part 2 ES", kUnusable),
    Other("VP80", "VP8", kUnusable),
    Other("VP90", "VP9", kUnusable),
    Other("Z16 ", "16-bit Depth", kUnusable),
    Other("INZI", "Planar 10:16 Greyscale Depth", kUnusable),
};

// Division rounded up, for b of at least 1. An odd width or height needs it: 5 pixels at half
// resolution take 3 chroma samples, the last one serving a single pixel.
std::size_t Ceil(std::size_t a, int b) {
  return (a + std::size_t(b) - 1) / std::size_t(b);
}

}  // namespace

std::span<const PixelFormat> PixelFormats() {
  return kTable;
}

// The pointer leads into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const PixelFormat* FindPixelFormat(std::uint32_t fourcc) {
  for (const PixelFormat& f : kTable)
    if (f.fourcc == fourcc) return &f;
  return nullptr;
}

// True for JPEG as well, although it has no planes: code that goes on to use the first plane must
// set JPEG aside before.
bool ConvertsItself(const PixelFormat& format) {
  return format.family != Family::kLibv4l2 && format.family != Family::kUnusable;
}

// Reads the lowest byte first, undoing the packing. Just blanks are dropped at the end, so zero
// bytes stay in the text.
std::string FourCcText(std::uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char(fourcc >> (8 * i) & 0xff);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Padding makes "Y16" find the table's "Y16 ". An empty text gives four blanks, 0x20202020, and
// not the 0 that stands for a text too long; neither is in the table.
std::uint32_t FourCcOf(std::string_view text) {
  if (text.size() > 4) return 0;
  std::uint32_t f = 0;
  for (std::size_t i = 0; i < 4; ++i)
    f |= std::uint32_t(i < text.size() ? static_cast<unsigned char>(text[i]) : ' ') << (8 * i);
  return f;
}

std::size_t MinBytesPerLine(const PixelFormat& format, int width) {
  const auto w = std::size_t(std::max(width, 0));
  // An odd last pixel still takes a whole pair: 5 pixels need 3 pairs, 12 bytes rather than 10.
  if (format.family == Family::kPacked422) return Ceil(w, 2) * 4;
  return w * std::size_t(format.bytesPerPixel);
}

std::vector<PlaneSize> Planes(const PixelFormat& format, int width, int height,
                              std::size_t bytesPerLine) {
  // Callers must expect an empty list, for a size below 1 as well as for a format without a
  // layout.
  if (format.bytesPerPixel == 0 || width < 1 || height < 1) return {};
  // A longer row is kept, since its padding moves the start of each later row and plane.
  const std::size_t line = std::max(bytesPerLine, MinBytesPerLine(format, width));
  const auto rows = std::size_t(height);
  std::vector<PlaneSize> planes{{line, rows}};
  const std::size_t chromaRows = Ceil(rows, format.vsub);
  if (format.family == Family::kSemiPlanar) {
    // Chroma rows derive from the luma row with its padding. Each sample position holds a U and a
    // V byte: a 640-byte luma row gives 640 bytes at hsub 2 and 1280 at hsub 1.
    planes.push_back({Ceil(line, format.hsub) * 2, chromaRows});
  } else if (format.family == Family::kPlanar) {
    planes.push_back({Ceil(line, format.hsub), chromaRows});
    // Both chroma planes have the same size, so whether U or V comes first makes no difference
    // here.
    planes.push_back(planes.back());
  }
  return planes;
}

// NV12 at 640 x 480 takes 640 * 480 + 640 * 240 = 460800 bytes. A result of 0 means that no size
// can be computed, not that frames are empty: JPEG frames give it too.
std::size_t FrameBytes(const PixelFormat& format, int width, int height, std::size_t bytesPerLine) {
  std::size_t total = 0;
  for (const PlaneSize& p : Planes(format, width, height, bytesPerLine)) total += p.bytes();
  return total;
}

}  // namespace camera
