// The frames of the per-grab comparison with ffmpeg, and our side of it.
//   mjpeg_frames write FILE N [WIDTH HEIGHT]   N camera frames (4:2:2, quality 85), one JPEG after
//   another mjpeg_frames convert FILE                  each frame of FILE into a 400 x 300 x 16
//   DIB, as a grab does
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "camera/frame_convert.h"
#include "camera_frames.h"

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "write") == 0) {
    int n = std::atoi(argv[3]);
    int w = argc >= 6 ? std::atoi(argv[4]) : 1280, h = argc >= 6 ? std::atoi(argv[5]) : 720;
    camera_frames::Options o;
    o.noise = 6;
    std::ofstream out(argv[2], std::ios::binary);
    std::size_t total = 0;
    for (int k = 0; k < n; ++k) {
      std::vector<BYTE> jpeg = camera_frames::Make(V4L2_PIX_FMT_MJPEG, k, w, h, o);
      out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
      total += jpeg.size();
    }
    std::printf("%d frames of %d x %d, %zu bytes each on average\n", n, w, h,
                n ? total / std::size_t(n) : 0);
    return out ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "convert") == 0) {
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    std::vector<BYTE> all(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(all.data()), std::streamsize(all.size()));
    std::vector<BYTE> target(400 * 300 * 2);
    camera::FrameConverter converter;
    int frames = 0, failed = 0;
    // The frames carry no thumbnails: each ends at the first end-of-image marker.
    for (std::size_t at = 0; at + 4 <= all.size();) {
      std::size_t end = at + 2;
      for (;;) {
        auto* ff = static_cast<const BYTE*>(std::memchr(all.data() + end, 0xFF, all.size() - end));
        end = ff ? std::size_t(ff - all.data()) + 1 : all.size();
        if (!ff || end >= all.size() || all[end] == 0xD9) break;
      }
      end = std::min(all.size(), end + 1);
      std::span<const BYTE> jpeg(all.data() + at, end - at);
      if (!converter.Convert({V4L2_PIX_FMT_MJPEG, 4096, 4096, 0, jpeg}, {400, 300, 16, target})
               .ok())
        ++failed;
      ++frames;
      at = end;
    }
    std::printf("%d frames converted, %d failed\n", frames, failed);
    return failed ? 1 : 0;
  }
  std::fprintf(stderr,
               "usage: mjpeg_frames write FILE N [WIDTH HEIGHT] | mjpeg_frames convert FILE\n");
  return 2;
}
