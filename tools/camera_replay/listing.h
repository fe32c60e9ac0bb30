// A camera as `v4l2-ctl --list-formats-ext` (with --info or --all) lists it:
// read from what a user pastes, and written back in v4l2-ctl's own layout.
// The camera report writes each node's listing this way, so that a report
// is itself a listing the stand-in camera replays.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camera_replay {

struct Fraction {
  std::uint32_t num = 0, den = 0;
  bool operator==(const Fraction&) const = default;
};

// The frame intervals of one size, as VIDIOC_ENUM_FRAMEINTERVALS gives them.
struct Intervals {
  std::uint32_t type = 0;  // 0: none listed; else V4L2_FRMIVAL_TYPE_*
  std::vector<Fraction> discrete{};
  Fraction min, max, step;  // stepwise and continuous
  bool operator==(const Intervals&) const = default;
};

// One answer of VIDIOC_ENUM_FRAMESIZES: a discrete size, or the one range.
struct FrameSize {
  std::uint32_t type = V4L2_FRMSIZE_TYPE_DISCRETE;
  std::uint32_t width = 0, height = 0;  // discrete
  std::uint32_t minWidth = 0, maxWidth = 0, stepWidth = 0, minHeight = 0, maxHeight = 0,
                stepHeight = 0;
  Intervals intervals{};
  bool operator==(const FrameSize&) const = default;
};

struct Format {
  std::uint32_t fourcc = 0;
  std::string description{};
  bool compressed = false, emulated = false;
  std::vector<FrameSize> sizes{};
  bool operator==(const Format&) const = default;
};

// One device node: what VIDIOC_QUERYCAP says of it, and its formats.
struct Node {
  std::string path{};
  std::string driver{}, card{}, bus{};
  std::optional<std::uint32_t> capabilities{}, deviceCaps{};  // as listed
  bool multiplanar = false;  // its formats are of Video Capture Multiplanar
  std::vector<Format> formats{};
  // The format it is set to, when an --all block says.
  std::uint32_t currentFourcc = 0, currentWidth = 0, currentHeight = 0;
  std::optional<Fraction> currentInterval{};
  bool operator==(const Node&) const = default;

  // The device caps it answers with: those listed, else a capture device's
  // (multi-planar or not). A node without formats captures no video: a
  // metadata node, which is what such a node is.
  std::uint32_t Caps() const;
};

// The nodes of a listing in the order they first appear. `name` (the
// file's) makes up a card for nodes that list none.
std::vector<Node> ReadListing(std::string_view text, const std::string& name);

// `node` in v4l2-ctl's layout, under the command that gives it: its
// --info block, its format and frame rate, then --list-formats-ext.
std::string WriteListing(const Node& node);

}  // namespace camera_replay
