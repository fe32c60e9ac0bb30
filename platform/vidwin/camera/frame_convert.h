// One camera frame, in any format of the table that vidwin converts
// itself (camera/formats.h), scaled by nearest neighbour and converted, in
// one pass over what the target needs, straight into a bottom-up DIB of 8,
// 16 or 24 bits. Shared by the V4L2 driver and the synthetic driver's camera
// formats.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "camera/driver.h"
#include "camera/formats.h"

namespace camera {

// A plane of a frame in a buffer of its own (the multi-planar API).
struct CameraPlane {
  std::span<const BYTE> bytes;
  std::size_t stride = 0;  // bytes per row; 0: the least
};

// A frame as a camera delivers it.
struct CameraFrame {
  std::uint32_t fourcc;         // a V4L2 pixel format
  int width, height;            // a JPEG picture may be smaller (its header says), never larger
  std::size_t stride;           // bytes per row of the first plane; 0: the least
  std::span<const BYTE> bytes;  // what the camera filled: its planes one after another
  // The planes after the first when each has a buffer of its own; `bytes`
  // then holds the first alone.
  std::array<CameraPlane, 2> apart{};
  Crop crop{};  // the part shown; none: all of it
};

// The target: bottom-up BI_RGB rows; 8 bits index kColours332, 16 bits are
// 5-5-5 with the top bit clear. A buffer too short for every row takes the
// bottom rows that fit.
struct DibFrame {
  int width, height, bitCount;
  std::span<BYTE> bits;
};

// Whether frames of `fourcc` are converted here.
bool Converts(std::uint32_t fourcc);

// 3 bits red, 3 green, 2 blue: the colour table of 8-bit frames.
extern const std::array<RGBQUAD, 256> kColours332;

// What every converter of the process has done so far: frames converted and
// JPEG decodes (each frame's, once). Tests count with them.
struct ConversionCounts {
  std::uint64_t frames = 0, jpegDecodes = 0;
};
ConversionCounts Conversions();

// Picking bytes out of a row by a table of offsets, sixteen at a time with
// byte shuffles (SSSE3) or table lookups (NEON): block b makes 16 bytes from
// at most four 16-byte loads from its base on. Where a shuffle costs less
// than sixteen loads of one byte: scaling down to no less than a quarter.
struct PickBlock {
  std::uint32_t base;
  // x86-64: a shuffle of each load, 0x80 where it gives the byte nothing.
  // arm64: row 0 alone, each byte's place in the loads' bytes together.
  alignas(16) BYTE shuffle[4][16];
};
struct PickPlan {
  std::vector<PickBlock> blocks;
  int loads = 0;
};
// Plans blocks 0, 1, ... of `count`, byte i of block b from the row's byte
// from(b)[i], the fewest loads a block that fits all. A block that would
// load past the row's first `needed` bytes loads from further back where its
// bytes fit; it stops at the first block that cannot, or that spans more
// than four loads, leaving the rest to the caller. None without SSSE3 or NEON.
PickPlan PlanPicks(int count, const std::function<void(int block, int* from)>& from, int needed);

// out[i] = row[offset[i]] for a fixed table of rising offsets: in blocks as
// far as planned, the rest one by one.
class BlockGather {
 public:
  void Plan(std::span<const std::uint16_t> offset);
  void Run(const BYTE* row, BYTE* out) const;

 private:
  std::vector<std::uint16_t> offset_;
  PickPlan plan_;
  bool planned_ = false;
};

// Planar and semi-planar YUV picked in blocks of eight target pixels: per
// block its luma (plane 0) and its four pairs' U and V (planes 1 and 2),
// each by a plan of its own over the tables it was made from.
struct PlanarPlan {
  PickPlan plane[3];
  std::vector<std::uint16_t> table[3];
  int width = 0, blocks = -1;  // blocks the three plans share; -1: none made
};

class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Writes `from` into `to`, scaled to its size; rows the camera did not
  // deliver are black. Returns the bytes written, or why the frame is no
  // picture (a damaged JPEG, a size that makes no sense), with `to` untouched.
  Result<std::size_t> Convert(const CameraFrame& from, const DibFrame& to);

 private:
  struct Plane {
    const BYTE* base = nullptr;
    std::size_t stride = 0;
    int vshift = 0;             // plane row = source row >> vshift
    std::size_t available = 0;  // bytes the camera delivered from base on
    bool inFirstRow = false;    // packed: the first plane's rows hold it too
    // Byte offset of each target column within a row: below 2^16, as no
    // row holds more than 4096 pixels of 4 bytes, or 8192 of a JPEG plane.
    std::vector<std::uint16_t> offset;
  };
  Failure DropDecoder(const std::string& what);
  Result<> DecodeJpeg(std::span<const BYTE> jpeg, int width, int height, int cameraWidth,
                      int cameraHeight, Crop crop);
  // Gathers, converts and packs the target's rows from planes_; source rows
  // the camera did not deliver whole are black.
  std::size_t Write(const DibFrame& to, bool fullRange);
  // Plans planar_ for a target row of `width` from planes_[0] and chroma_,
  // unless they are what it was made from; the blocks it covers.
  int PlanPlanar(int width);

  void* jpeg_ = nullptr;              // the TurboJPEG decompressor, made when first needed
  std::vector<BYTE> decoded_;         // a JPEG's planes, at the size it was decoded to
  Plane planes_[3];                   // Y, U, V, or B, G, R of a packed RGB frame
  int srcWidth_ = 0, srcHeight_ = 0;  // of the picture the planes hold
  int cropY_ = 0, cropHeight_ = 0;    // the rows of it shown
  bool rgb_ = false;
  // Samples of two bytes: grey of `sampleBits` bits (luma from both bytes),
  // or RGB of 5-6-5 / 1-5-5-5 (green's bits), high byte first or not.
  int greyBits_ = 0, rgb16Green_ = 0;
  bool bigEndian_ = false;
  std::vector<std::uint16_t> chroma_[2];  // chroma offsets of each target pixel pair
  std::vector<BYTE> yuv_, argb_;          // one target row: its 4:2:2 planes, then its pixels
  // Packed 4:2:2: each block of eight target pixels makes their 8 luma, 4 U and 4
  // V bytes at once; the blocks cover the row's first 8 * blocks pixels.
  // Planned again only for other widths of camera and target: nothing else
  // decides the plan.
  PickPlan yuyv_;
  int yuyvWidths_[2] = {};       // camera, target
  std::uint32_t yuyvOrder_ = 0;  // which of the four byte orders
  Crop yuyvCrop_{};
  bool yuyvFrame_ = false;  // this frame is packed 4:2:2, picked by yuyv_
  PlanarPlan planar_;
  bool planarFrame_ = false;  // this frame is planar or semi-planar YUV
  // Every other format's planes (JPEG's decoded ones too), each by itself;
  // RGB's channels; the high bytes of two-byte samples.
  BlockGather gathers_[3], highGather_;
  std::vector<std::uint16_t> low_, high_;
  std::vector<BYTE> channels_;  // one target row of three gathered channels
};

}  // namespace camera
