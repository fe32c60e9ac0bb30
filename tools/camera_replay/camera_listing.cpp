// camera-listing NODE...: each node's listing in v4l2-ctl's layout, read
// through libv4l2 (so that a replayed camera answers it too), for the
// camera report. camera-listing --nodes LISTING: the nodes a listing
// describes, one a line, in its order.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "listing.h"

namespace {

using namespace camera_replay;

// V4L2 text fields have a fixed size. Stopping at the first zero or at the field's end keeps the
// read inside it even if no terminator is there.
std::string Text(const __u8* field, std::size_t size) {
  return {reinterpret_cast<const char*>(field),
          strnlen(reinterpret_cast<const char*>(field), size)};
}

// Repeats a call that a signal interrupted. Any other failure comes back as -1 with errno
// untouched, which List prints and the enumerations take as the end of a list.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = v4l2_ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// A generous bound on every list, for a driver that never says "no more".
constexpr std::uint32_t kMaxEntries = 512;

// Asks for entry 0, 1, 2 and so on until the driver refuses an index. Discrete intervals are
// collected one by one; for the other types the first entry describes the whole range, so the loop
// ends there. A driver that refuses at once yields an empty result.
Intervals IntervalsOf(int fd, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height) {
  Intervals intervals;
  for (std::uint32_t k = 0; k < kMaxEntries; ++k) {
    // Zeroed on every pass, because the request's reserved fields must be zero.
    v4l2_frmivalenum e{};
    e.index = k, e.pixel_format = fourcc, e.width = width, e.height = height;
    if (Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) != 0) break;
    intervals.type = e.type;
    if (e.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.min = {e.stepwise.min.numerator, e.stepwise.min.denominator};
      intervals.max = {e.stepwise.max.numerator, e.stepwise.max.denominator};
      intervals.step = {e.stepwise.step.numerator, e.stepwise.step.denominator};
      break;
    }
    intervals.discrete.push_back({e.discrete.numerator, e.discrete.denominator});
  }
  return intervals;
}

// Nests three enumerations: formats, the sizes of each, and the intervals of each discrete size. A
// range of sizes is a single entry and gets no intervals, as they are asked for one exact width
// and height.
std::vector<Format> FormatsOf(int fd, std::uint32_t type) {
  std::vector<Format> formats;
  for (std::uint32_t i = 0; i < kMaxEntries; ++i) {
    v4l2_fmtdesc d{};
    d.index = i, d.type = type;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &d) != 0) break;
    Format f{.fourcc = d.pixelformat,
             .description = Text(d.description, sizeof d.description),
             .compressed = (d.flags & V4L2_FMT_FLAG_COMPRESSED) != 0,
             .emulated = (d.flags & V4L2_FMT_FLAG_EMULATED) != 0};
    for (std::uint32_t k = 0; k < kMaxEntries; ++k) {
      v4l2_frmsizeenum e{};
      e.index = k, e.pixel_format = d.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &e) != 0) break;
      FrameSize z{.type = e.type};
      if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        z.width = e.discrete.width, z.height = e.discrete.height;
        z.intervals = IntervalsOf(fd, d.pixelformat, z.width, z.height);
      } else {
        const v4l2_frmsize_stepwise& w = e.stepwise;
        z.minWidth = w.min_width, z.maxWidth = w.max_width, z.stepWidth = w.step_width;
        z.minHeight = w.min_height, z.maxHeight = w.max_height, z.stepHeight = w.step_height;
      }
      f.sizes.push_back(z);
      // A stepwise or continuous answer is complete in itself; asking for index 1 would add
      // nothing.
      if (e.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
    formats.push_back(std::move(f));
  }
  return formats;
}

// Prints one node's listing and returns 0, or prints the reason it has none and returns 1. Both go
// to standard output, so a failing node keeps its place among the others.
int List(const std::string& path) {
  int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    std::printf("%s: cannot open it: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  v4l2_capability cap{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
    std::printf("%s: not a V4L2 device: %s\n", path.c_str(), std::strerror(errno));
    v4l2_close(fd);
    return 1;
  }
  Node node{.path = path,
            .driver = Text(cap.driver, sizeof cap.driver),
            .card = Text(cap.card, sizeof cap.card),
            .bus = Text(cap.bus_info, sizeof cap.bus_info),
            .capabilities = cap.capabilities};
  std::uint32_t caps = cap.capabilities;
  // The general capabilities cover the whole physical device, while device_cap, when announced,
  // covers this node. A camera's metadata node may thus carry the capture bit in the first and not
  // in the second, so the choice below uses the narrower set.
  if (cap.capabilities & V4L2_CAP_DEVICE_CAPS) node.deviceCaps = caps = cap.device_caps;
  // A multi-planar camera lists its formats under that type.
  if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) {
    node.formats = FormatsOf(fd, V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE);
    node.multiplanar = !node.formats.empty();
  }
  // Also the fallback for a node that claims the multi-planar type but lists nothing under it;
  // multiplanar is then false, and the queries below use the single-planar type.
  if (node.formats.empty()) node.formats = FormatsOf(fd, V4L2_BUF_TYPE_VIDEO_CAPTURE);
  // What it is set to: where a replay of it starts.
  const std::uint32_t type =
      node.multiplanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
  v4l2_format current{};
  current.type = type;
  // A refusal is no error: the current format is left at its defaults and the rest is still
  // printed.
  if (!node.formats.empty() && Ioctl(fd, VIDIOC_G_FMT, &current) == 0) {
    node.currentFourcc =
        node.multiplanar ? current.fmt.pix_mp.pixelformat : current.fmt.pix.pixelformat;
    node.currentWidth = node.multiplanar ? current.fmt.pix_mp.width : current.fmt.pix.width;
    node.currentHeight = node.multiplanar ? current.fmt.pix_mp.height : current.fmt.pix.height;
  }
  // The interval is kept only if the driver says it supports one and neither part is zero, so that
  // a rate can be worked out from it: 1/30 s is 30 frames a second.
  v4l2_streamparm parm{};
  parm.type = type;
  if (!node.formats.empty() && Ioctl(fd, VIDIOC_G_PARM, &parm) == 0 &&
      parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME &&
      parm.parm.capture.timeperframe.numerator && parm.parm.capture.timeperframe.denominator)
    node.currentInterval = Fraction{parm.parm.capture.timeperframe.numerator,
                                    parm.parm.capture.timeperframe.denominator};
  v4l2_close(fd);
  std::fputs(WriteListing(node).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the check for a leading dash, which would otherwise reject --nodes as an unknown
  // option.
  if (argc == 3 && std::string(argv[1]) == "--nodes") {
    std::ifstream in(argv[2]);
    if (!in) {
      std::fprintf(stderr, "camera-listing: cannot read %s\n", argv[2]);
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    for (const Node& node : ReadListing(text.str(), argv[2]))
      std::printf("%s\n", node.path.c_str());
    return 0;
  }
  // Looks at the first argument alone; later ones are taken as paths whatever they start with.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: camera-listing NODE...\n       camera-listing --nodes LISTING\n");
    return 2;
  }
  int status = 0;
  // The OR keeps going after a failure: every node is tried, and the exit status is 1 if at least
  // one failed. Status 2 is kept for a wrong command line or an unreadable listing.
  for (int i = 1; i < argc; ++i) status |= List(argv[i]);
  return status;
}
