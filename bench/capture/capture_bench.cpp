// One camera frame converted into vidwin's 400 x 300 x 16 frame, for every
// format the V4L2 driver takes, at two camera sizes: the order the driver
// prefers formats in comes from these figures. Beside them the floors: a
// memcpy of the camera frame's bytes (and of those plus the target's),
// libyuv's YUV to RGB conversion of the target's pixels, which a route
// through its 32-bit pixels cannot go below; and side by side in one loop, a YUYV conversion with
// the memcpy, an MJPEG one with libjpeg-turbo's decoding alone at the scale the converter decodes
// it; and every uncompressed format beside a memcpy of its frame, hot and cycled through buffers
// larger than the last-level cache.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "camera/frame_convert.h"
#include "camera_frames.h"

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
  std::vector<BYTE> frame =
      camera_frames::Make(fourcc, 3, w, h, noise ? Camera() : camera_frames::Options{});
  std::vector<BYTE> target(kTargetBytes);
  camera::FrameConverter converter;
  for (auto _ : state) {
    auto done = converter.Convert({fourcc, w, h, 0, frame}, {kW, kH, 16, target});
    if (!done.ok()) state.SkipWithError(done.failure().text.c_str());
    benchmark::DoNotOptimize(target.data());
  }
  state.counters["frame_bytes"] = double(frame.size());
}

// A memcpy of a whole frame of `bytes`, plus the target's bytes or not.
void Memcpy(benchmark::State& state, std::size_t bytes, bool target = true) {
  std::vector<BYTE> from(bytes + (target ? kTargetBytes : 0), 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// libyuv's 4:2:2 to ARGB of 300 rows of 400 pixels, one row at a time as
// the converter did for 16-bit frames before converting them in one pass
// (as it still does for 8 and 24 bits).
void YuvToArgb(benchmark::State& state) {
  std::vector<BYTE> y(kW, 100), u(kW / 2, 90), v(kW / 2, 160), argb(kW * 4);
  for (auto _ : state) {
    for (int row = 0; row < kH; ++row)
      libyuv::I422ToARGBMatrix(y.data(), kW, u.data(), kW / 2, v.data(), kW / 2, argb.data(),
                               4 * kW, &libyuv::kYuvI601Constants, kW, 1);
    benchmark::DoNotOptimize(argb.data());
    benchmark::ClobberMemory();
  }
}

// Two jobs alternating in one loop, each timed by itself, so that a shared,
// noisy machine weighs on both alike: their times and ratios as counters.
void SideBySide(benchmark::State& state, const std::function<void()>& job,
                const std::function<void()>& floor) {
  using Clock = std::chrono::steady_clock;
  Clock::duration jobTime{}, floorTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    job();
    auto t1 = Clock::now();
    floor();
    auto t2 = Clock::now();
    jobTime += t1 - t0, floorTime += t2 - t1;
  }
  const double n = double(state.iterations()), us = 1e3;
  const double j =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(jobTime).count()) / n / us;
  const double f =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(floorTime).count()) / n / us;
  state.counters["job_us"] = j;
  state.counters["floor_us"] = f;
  state.counters["job/floor"] = j / f;
  state.counters["(job-floor)/job"] = (j - f) / j;
}

// Bytes enough to outgrow the last-level cache: frames cycled through this
// many arrive as a camera's do, from memory no cache holds.
std::size_t BeyondTheCache() {
  long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (llc <= 0) llc = sysconf(_SC_LEVEL2_CACHE_SIZE);
  return std::max<std::size_t>(std::size_t(std::max(llc, 0L)) * 2, 64u << 20);
}

// A 640 x 480 frame's conversion beside a memcpy of its bytes, in one loop:
// hot (one frame over and over), or cold (each a frame of its own, from a
// ring of frames larger than the last-level cache, for each of the two).
void BesideMemcpy(benchmark::State& state, std::uint32_t fourcc, bool cold) {
  const camera::PixelFormat& format = *camera::FindPixelFormat(fourcc);
  std::vector<std::vector<BYTE>> planes = camera_frames::MakePlanes(fourcc, 3, 640, 480, Camera());
  std::vector<BYTE> one;
  for (const auto& p : planes) one.insert(one.end(), p.begin(), p.end());
  const std::size_t bytes = one.size();
  const std::size_t count = cold ? BeyondTheCache() / bytes + 1 : 1;
  std::vector<BYTE> ring(bytes * count), copies(bytes * count), copy(bytes), target(kTargetBytes);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(ring.data() + i * bytes, one.data(), bytes);
    std::memcpy(copies.data() + i * bytes, one.data(), bytes);
  }
  camera::FrameConverter converter;
  std::size_t next = 0;
  SideBySide(
      state,
      [&] {
        const BYTE* at = ring.data() + next * bytes;
        camera::CameraFrame from{fourcc, 640, 480, 0, {at, bytes}};
        if (format.separatePlanes) {  // planes apart, one after another here
          from.bytes = {at, planes[0].size()};
          std::size_t offset = planes[0].size();
          for (std::size_t p = 1; p < planes.size(); ++p) {
            from.apart[p - 1] = {{at + offset, planes[p].size()}, 0};
            offset += planes[p].size();
          }
        }
        if (!converter.Convert(from, {kW, kH, 16, target}).ok()) std::abort();
        benchmark::DoNotOptimize(target.data());
      },
      [&] {
        std::memcpy(copy.data(), copies.data() + next * bytes, bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        next = (next + 1) % count;
      });
  state.counters["frame_bytes"] = double(bytes);
}

// An MJPEG grab's conversion beside libjpeg-turbo's decoding of the same
// frame at the same scale: the difference is everything that is ours.
void MjpegBesideDecode(benchmark::State& state, int w, int h, int divisor) {
  std::vector<BYTE> frame = camera_frames::Make(V4L2_PIX_FMT_MJPEG, 3, w, h, Camera());
  std::vector<BYTE> target(kTargetBytes);
  camera::FrameConverter converter;
  tjhandle decoder = tjInitDecompress();
  const int sw = (w + divisor - 1) / divisor, sh = (h + divisor - 1) / divisor;
  int pw[3], ph[3];
  std::vector<BYTE> planes[3];
  unsigned char* to[3];
  for (int c = 0; c < 3; ++c) {
    pw[c] = tjPlaneWidth(c, sw, TJSAMP_422), ph[c] = tjPlaneHeight(c, sh, TJSAMP_422);
    planes[c].resize(std::size_t(pw[c]) * std::size_t(ph[c]));
    to[c] = planes[c].data();
  }
  SideBySide(
      state,
      [&] {
        if (!converter.Convert({V4L2_PIX_FMT_MJPEG, w, h, 0, frame}, {kW, kH, 16, target}).ok())
          std::abort();
        benchmark::DoNotOptimize(target.data());
      },
      [&] {
        if (tjDecompressToYUVPlanes(decoder, frame.data(), frame.size(), to, sw, pw, sh,
                                    TJFLAG_STOPONWARNING) != 0)
          std::abort();
        benchmark::DoNotOptimize(to[0]);
      });
  tjDestroy(decoder);
}

const int registered = [] {
  for (auto [w, h] : {std::pair{640, 480}, {1280, 720}})
    for (const Format& f : kFormats)
      benchmark::RegisterBenchmark(
          (std::string("convert/") + f.name + "/" + std::to_string(w) + "x" + std::to_string(h))
              .c_str(),
          [f, w = w, h = h](benchmark::State& s) { Convert(s, f.fourcc, w, h); });
  // The same picture without noise: much less to decode, as with the
  // synthetic driver's flat pattern.
  benchmark::RegisterBenchmark("convert/MJPEG-smooth/1280x720", [](benchmark::State& s) {
    Convert(s, V4L2_PIX_FMT_MJPEG, 1280, 720, false);
  });
  benchmark::RegisterBenchmark("memcpy/yuyv_640x480_plus_target",
                               [](benchmark::State& s) { Memcpy(s, 640 * 480 * 2); });
  benchmark::RegisterBenchmark("memcpy/yuyv_640x480",
                               [](benchmark::State& s) { Memcpy(s, 640 * 480 * 2, false); });
  benchmark::RegisterBenchmark("libyuv/I422ToARGB/400x300", YuvToArgb);
  // Every uncompressed format the table has vidwin convert, hot and cold.
  for (const camera::PixelFormat& f : camera::PixelFormats()) {
    if (!camera::ConvertsItself(f) || f.family == camera::Family::kJpeg) continue;
    for (bool cold : {false, true}) {
      const std::string name =
          "side/" + camera::FourCcText(f.fourcc) + "_640x480_vs_memcpy" + (cold ? "/cold" : "/hot");
      benchmark::RegisterBenchmark(name.c_str(), [fourcc = f.fourcc, cold](benchmark::State& s) {
        BesideMemcpy(s, fourcc, cold);
      });
    }
  }
  // 1280 x 720 is decoded at half size for 400 x 300, 640 x 480 whole.
  benchmark::RegisterBenchmark("side/MJPEG_640x480_vs_decode",
                               [](benchmark::State& s) { MjpegBesideDecode(s, 640, 480, 1); });
  benchmark::RegisterBenchmark("side/MJPEG_1280x720_vs_decode",
                               [](benchmark::State& s) { MjpegBesideDecode(s, 1280, 720, 2); });
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
