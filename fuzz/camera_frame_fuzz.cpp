// The camera conversion against any bytes as a frame of any format it takes
// (and one it does not), with any claimed size and row length, into targets
// of any size and depth, a few frames in a row through one converter. JPEG
// frames come two ways: the input's bytes as they are, or a real JPEG encoded
// from the input (any size and subsampling, its Huffman tables dropped or
// not) that the input then cuts short and overwrites. Whatever comes, nothing
// is read past the frame or written past the target, and a converted frame
// fills exactly the rows the target holds.
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "camera/frame_convert.h"
#include "fuzz_input.h"

namespace {

std::vector<BYTE> EncodedJpeg(fuzz::Input& in) {
  int w = 1 + in.U16() % 720, h = 1 + in.U16() % 540;
  int subsamp = in.Byte() % TJ_NUMSAMP, quality = 1 + in.Byte() % 100;
  std::vector<BYTE> seed = in.Take(64);
  if (seed.empty()) seed.push_back(0x80);
  std::vector<BYTE> rgb(std::size_t(w) * std::size_t(h) * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = BYTE(seed[i % seed.size()] + i / 3 % 251);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::vector<BYTE> out;
  if (tjCompress2(encoder, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, subsamp, quality, 0) == 0)
    out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);
  if (out.size() > 4 && in.Bool()) {  // without its Huffman tables, as Motion-JPEG comes
    std::vector<BYTE> kept(out.begin(), out.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= out.size() && out[at + 1] != 0xDA) {
      std::size_t length = 2 + (std::size_t(out[at + 2]) << 8 | out[at + 3]);
      if (out[at + 1] != 0xC4)
        kept.insert(kept.end(), out.begin() + long(at),
                    out.begin() + long(std::min(at + length, out.size())));
      at += length;
    }
    if (at < out.size()) kept.insert(kept.end(), out.begin() + long(at), out.end());
    out = std::move(kept);
  }
  if (!out.empty() && in.Bool()) out.resize(in.U32() % out.size());
  for (int changes = in.Byte() % 8; changes > 0 && !out.empty(); --changes)
    out[in.U32() % out.size()] = in.Byte();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  camera::FrameConverter converter;
  for (int frame = 0; frame < 3 && (frame == 0 || !in.Empty()); ++frame) {
    BYTE mode = in.Byte();
    // Any format of the table, those not converted here among them.
    const auto formats = camera::PixelFormats();
    std::uint32_t fourcc = formats[(mode & 0x3f) % formats.size()].fourcc;
    auto side = [&] { return in.Bool() ? int(in.U32()) : in.U16() % 1400; };
    int width = side(), height = side();
    std::size_t stride = in.Byte() % 4 == 0 ? in.U32() : in.U16() % 4096;
    int targetWidth = in.Bool() ? std::int16_t(in.U16()) : 1 + in.U16() % 640;
    int targetHeight = in.Bool() ? std::int16_t(in.U16()) : 1 + in.U16() % 480;
    static constexpr int kDepths[] = {8, 16, 24, 32};
    int bitCount = kDepths[in.Byte() % 4];
    const bool jpeg = fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
    std::vector<BYTE> bytes =
        jpeg && mode & 0x80 ? EncodedJpeg(in) : in.Take(in.U32() % (8u << 20));
    // A JPEG larger than the camera's size is refused before decoding: now
    // and then a camera of the largest size, so that the decoder is reached.
    if (jpeg && mode & 0x40) width = height = 8192;
    std::size_t rowBytes = targetWidth > 0 ? std::size_t(DibRowBytes(targetWidth, bitCount)) : 0;
    std::size_t full = targetHeight > 0 && targetHeight <= 4096 && targetWidth <= 4096
                           ? rowBytes * std::size_t(targetHeight)
                           : 0;
    std::size_t targetBytes = in.Bool() ? full : in.U32() % (full + 1);
    // Exactly the sizes claimed, so that a step past either end is caught.
    std::vector<BYTE> camera(bytes.begin(), bytes.end());
    std::vector<BYTE> target(targetBytes, 0xee);
    camera::CameraFrame from{fourcc, width, height, stride, camera};
    // Planes in buffers of their own, each exactly as long as claimed.
    std::vector<BYTE> apart[2];
    if (camera::FindPixelFormat(fourcc)->separatePlanes)
      for (int p = 0; p < 2; ++p) {
        apart[p] = in.Take(in.U32() % (4u << 20));
        from.apart[std::size_t(p)] = {apart[p], in.Bool() ? 0u : std::size_t(in.U16())};
      }
    if (in.Bool())
      from.crop = {std::int16_t(in.U16()), std::int16_t(in.U16()), std::int16_t(in.U16()),
                   std::int16_t(in.U16())};
    auto done = converter.Convert(from, {targetWidth, targetHeight, bitCount, target});
    if (done.ok()) {
      FUZZ_CHECK(rowBytes > 0 && done.value() % rowBytes == 0, "%zu bytes for rows of %zu",
                 done.value(), rowBytes);
      FUZZ_CHECK(
          done.value() ==
              std::min<std::size_t>(targetBytes / rowBytes, std::size_t(targetHeight)) * rowBytes,
          "%zu bytes written into %zu", done.value(), targetBytes);
    } else {
      FUZZ_CHECK(std::count(target.begin(), target.end(), 0xee) == long(target.size()),
                 "a refused frame wrote into the target: %s", done.failure().text.c_str());
    }
  }
  return 0;
}
