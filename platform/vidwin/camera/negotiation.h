// Which of a camera's offers vidwin takes for frames of a given size: a pure
// function of what the camera lists, so that the driver, the camera report
// and a camera replayed from its listing all come to the same choice.
//
// The rule, in order:
//  - only the camera's own formats that vidwin or libv4l2 converts count
//    (libv4l2's emulated ones only when the camera has none of its own);
//  - sizes that reach 15 fps count first (a size without intervals is taken
//    to); when none does, every size;
//  - colour before grey: a grey format only when the camera has no other;
//  - of those, the sizes that cover the frames asked for in both
//    dimensions: the frames' own shape first (within 2 %), then the smallest
//    area; at equal size the format cheapest to convert;
//  - no covering size: the largest, then the cheapest;
//  - stepwise or continuous sizes: the size asked for itself when the steps
//    allow it, else the nearest step that covers it, else the largest;
//  - a size of another shape is cropped to its centre in the frames' shape;
//  - the frame interval nearest 30 fps among those listed for that size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera/formats.h"
#include "win/result.h"

namespace camera {

// Seconds per frame, as V4L2 gives it.
struct Interval {
  std::uint32_t numerator = 0, denominator = 0;
  double fps() const { return numerator ? double(denominator) / numerator : 0; }
  bool operator==(const Interval&) const = default;
};

// The sizes of one format: discrete (one size, min == max), or a range in
// steps (stepwise; continuous is step 1).
struct SizeOffer {
  FrameSize min, max;
  FrameSize step{1, 1};
  // Discrete intervals, or a range (min, max, step) when `intervalRange`.
  std::vector<Interval> intervals;
  bool intervalRange = false;
  bool stepwise() const { return !(min == max); }
};

struct FormatOffer {
  std::uint32_t fourcc = 0;
  bool emulated = false;         // libv4l2's conversion, not the camera's own
  std::vector<SizeOffer> sizes;  // none: the camera lists no sizes for it
};

struct Choice {
  std::uint32_t fourcc = 0;  // the camera's format the frames come in
  std::uint32_t request =
      0;  // what is asked of libv4l2: fourcc, or BGR3 that libv4l2 converts it to
  FrameSize size;
  Crop crop;                         // what of the frame is shown: all of it, or its centre
  std::optional<Interval> interval;  // to set; none listed: the camera's own
  std::string why;
};

// The camera's choice for frames of `want`, or why vidwin cannot use it
// (naming what it offers and what vidwin and libv4l2 convert).
platform::Result<Choice> Negotiate(std::span<const FormatOffer> offers, FrameSize want);

// "takes YUYV 640 x 480 at 30 fps for frames of 400 x 300: why", for the notes.
std::string DescribeChoice(const Choice& choice, FrameSize want);

// The size of `offer` taken for frames of `want`: its own when discrete;
// in steps, `want` when the steps allow it, else the nearest step that
// covers it, else the largest.
FrameSize Fit(const SizeOffer& offer, FrameSize want);

// The shapes are the same within 2 %.
bool SameShape(FrameSize a, FrameSize b);

// All of a frame of `size` when it has the shape of `want`, else its centre
// in that shape, on even pixels, as chroma comes in pairs.
Crop CentreCrop(FrameSize size, FrameSize want);

}  // namespace camera
