// The stand-in camera's frames: the tests' picture (camera_frames.h) laid
// out as the format table describes a format, so that every format the
// table can lay out streams without a maker of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/formats.h"

namespace camera_replay {

// Frame k at width x height in `format`, its planes in memory order, the
// first plane's rows `bytesPerLine` apart (0: no padding; the chroma
// planes follow as camera::Planes lays them), padding bytes 0x55. A JPEG
// format gives one picture (4:2:2, quality 85). None for a format the
// table gives no layout for (Bayer and the rest libv4l2 converts, H264,
// depth).
std::optional<std::vector<std::vector<std::uint8_t>>> MakeFrame(const camera::PixelFormat& format,
                                                                int k, int width, int height,
                                                                std::size_t bytesPerLine = 0);

// How a replayed camera's frames differ from tidy ones, as real cameras'
// do: the words of CAMERA_REPLAY_QUIRKS, separated by commas or spaces.
struct Quirks {
  std::uint32_t padding = 0;  // padding=N: each row N bytes longer than its pixels (bytesperline)
  std::uint32_t sizeimage =
      0;  // sizeimage=N: buffers N bytes above the frame, filled by an uncompressed one
  bool noHuffman = false;  // no-huffman: JPEG without its Huffman tables (the standard ones apply)
  std::uint32_t trailing = 0;    // trailing=N: N bytes after the frame's own (a JPEG's end marker)
  std::uint32_t shortEvery = 0;  // short=K: every K-th frame cut short, half its bytes missing
  std::uint32_t garbage = 0;     // garbage=N: the first N frames after each start are noise
  std::string text;              // the words read, as the streaming line gives them
};

// The quirks `words` name, or why not: the word it cannot read, and the
// words it knows.
std::optional<Quirks> ReadQuirks(std::string_view words, std::string& why);

// Noise in place of frame k's `planes`, of their lengths: a camera's first
// frames after its start. A JPEG's begins with the start marker, so that
// only decoding shows it is none.
void Garble(std::vector<std::vector<std::uint8_t>>& planes, int k, bool jpeg);

}  // namespace camera_replay
