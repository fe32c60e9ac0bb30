// One camera frame converted into vidwin's 400 x 300 x 16 frame, for every
// format the V4L2 driver takes, at two camera sizes: the order the driver
// prefers formats in comes from these figures. Beside them a memcpy of the
// bytes a conversion reads and writes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "camera_frames.h"
#include "capture/frame_convert.h"

namespace {

constexpr int kW = 400, kH = 300;
constexpr std::size_t kTargetBytes = kW * 2 * kH;

struct Format {
  const char* name;
  std::uint32_t fourcc;
};
constexpr Format kFormats[] = {
    {"YUYV", V4L2_PIX_FMT_YUYV},   {"NV12", V4L2_PIX_FMT_NV12},   {"YU12", V4L2_PIX_FMT_YUV420},
    {"BGR24", V4L2_PIX_FMT_BGR24}, {"RGB24", V4L2_PIX_FMT_RGB24}, {"MJPEG", V4L2_PIX_FMT_MJPEG},
};

// A picture with a sensor's noise, so that JPEG has real detail to decode.
camera_frames::Options Camera() {
  camera_frames::Options o;
  o.noise = 6;
  return o;
}

void Convert(benchmark::State& state, std::uint32_t fourcc, int w, int h, bool noise = true) {
  std::vector<BYTE> frame = camera_frames::Make(fourcc, 3, w, h, noise ? Camera() : camera_frames::Options{});
  std::vector<BYTE> target(kTargetBytes);
  capture::FrameConverter converter;
  for (auto _ : state) {
    auto done = converter.Convert({fourcc, w, h, 0, frame}, {kW, kH, 16, target});
    if (!done.ok()) state.SkipWithError(done.failure().text.c_str());
    benchmark::DoNotOptimize(target.data());
  }
  state.counters["frame_bytes"] = double(frame.size());
}

// A memcpy of a whole frame of `bytes` plus the target's bytes.
void Memcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<BYTE> from(bytes + kTargetBytes, 1), to(bytes + kTargetBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

const int registered = [] {
  for (auto [w, h] : {std::pair{640, 480}, {1280, 720}})
    for (const Format& f : kFormats)
      benchmark::RegisterBenchmark(
          (std::string("convert/") + f.name + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(),
          [f, w = w, h = h](benchmark::State& s) { Convert(s, f.fourcc, w, h); });
  // The same picture without noise: much less to decode, as with the
  // synthetic driver's flat pattern.
  benchmark::RegisterBenchmark("convert/MJPEG-smooth/1280x720",
                               [](benchmark::State& s) { Convert(s, V4L2_PIX_FMT_MJPEG, 1280, 720, false); });
  benchmark::RegisterBenchmark("memcpy/yuyv_640x480_plus_target",
                               [](benchmark::State& s) { Memcpy(s, 640 * 480 * 2); });
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
