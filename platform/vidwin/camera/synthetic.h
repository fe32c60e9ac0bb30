// The built-in test-pattern driver: frame n is a pure function of n and the
// format, so tests can predict every pixel. It can be told to misbehave.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "camera/driver.h"

namespace camera {

enum class SyntheticFault {
  kNone,
  kConnect,     // no device
  kFormat,      // refuses every format
  kGrab,        // every grab fails
  kShortFrame,  // frames carry half the bytes their format needs
  kNoFormat,    // reports a format of no bytes
  kTinyFormat,  // reports a format of 20 bytes, short of a header
};

struct SyntheticOptions {
  SyntheticFault fault = SyntheticFault::kNone;
  std::optional<std::uint32_t> unplugAfter;  // frames delivered before the device goes away
  // Milliseconds from the unplug (the first grab that finds the device
  // gone) to its return, with the same format; the frames go on from there.
  std::optional<std::uint32_t> replugAfterMs;
  // Every N frames the picture changes size, between the size asked for and
  // half of it; the format says so from the changed frame on.
  std::optional<std::uint32_t> resizeEvery;
  // The pattern as a camera sends it, in any format vidwin converts (a
  // fourcc of the format table), at `cameraSize` (the size asked when none
  // is given), through the camera conversion. Frames repeat a cycle of
  // kSyntheticJpegCycle, each made once: making a frame is a camera's work,
  // not the host's. An uncompressed format's cycle is shorter where its
  // frames would take more than kSyntheticCycleBytes.
  std::optional<std::uint32_t> cameraFormat;
  std::optional<std::pair<int, int>> cameraSize;
  // At most this many frames a second: a grab that comes sooner waits.
  std::optional<std::uint32_t> rate;
};

constexpr std::uint32_t kSyntheticJpegCycle = 32;
constexpr std::size_t kSyntheticCycleBytes = 64u << 20;

// Parses the options of a table entry: "synthetic", "synthetic:fault=grab",
// "synthetic:unplug=3", "synthetic:unplug=3:replug=500", "synthetic:resize=10",
// "synthetic:format=mjpeg", "synthetic:size=1280x720", "synthetic:rate=30", options separated by
// ':'.
Result<SyntheticOptions> ParseSyntheticEntry(std::string_view entry);

// The pattern's colours, 0xRRGGBB. None of them is yellow, so the date stamp
// stays visible over it.
constexpr std::array<std::uint32_t, 10> kSyntheticPalette = {0xffffff, 0x00ffff, 0xff00ff, 0xff0000,
                                                             0x00ff00, 0x0000ff, 0x808080, 0x000000,
                                                             0x404040, 0xc0c0c0};
// Named entries of the palette used outside the colour bars.
constexpr int kSyntheticBackground = 7;  // black, below the bars
constexpr int kSyntheticMarker = 0;      // white moving square
constexpr int kSyntheticBitOn = 9;       // frame-number block for a 1 bit
constexpr int kSyntheticBitOff = 8;      // frame-number block for a 0 bit

// Palette index of picture pixel (x, y), counted from the top left, of frame n:
// eight colour bars over the top three quarters; below them a white square
// that moves four pixels a frame, and a bottom strip of 16 blocks that show n
// in binary, most significant bit first.
int SyntheticColourIndex(std::uint32_t n, int x, int y, int width, int height);

Result<std::unique_ptr<Driver>> OpenSynthetic(const SyntheticOptions& options);

}  // namespace camera
