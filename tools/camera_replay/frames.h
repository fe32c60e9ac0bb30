// The stand-in camera's frames: the tests' picture (camera_frames.h) laid
// out as the format table describes a format, so that every format the
// table can lay out streams without a maker of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "camera/formats.h"

namespace camera_replay {

// Frame k at width x height in `format`, its planes in memory order, the
// first plane's rows `bytesPerLine` apart (0: no padding; the chroma
// planes follow as camera::Planes lays them), padding bytes 0x55. A JPEG
// format gives one picture (4:2:2, quality 85). None for a format the
// table gives no layout for (Bayer and the rest libv4l2 converts, H264,
// depth).
std::optional<std::vector<std::vector<std::uint8_t>>> MakeFrame(const camera::PixelFormat& format, int k, int width,
                                                                int height, std::size_t bytesPerLine = 0);

}  // namespace camera_replay
