// The PNG reader alone on each file named: the median of 9 reads, in
// milliseconds, with the verdict. What huekeep's clipboard path costs for a
// PNG beside the transfer and the run around it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vcl16/png_palette.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(in), {}};
    std::vector<double> ms;
    std::string verdict;
    for (int k = 0; k < 9; ++k) {
      const auto start = std::chrono::steady_clock::now();
      vcl16::Result<vcl16::PngImage> image = vcl16::ReadPng(png);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      verdict =
          image.ok() ? std::to_string(image->palette.size()) + " colours" : image.failure().text;
    }
    std::nth_element(ms.begin(), ms.begin() + 4, ms.end());
    std::printf("%s: ReadPng median %.1f ms (%s)\n", argv[i], ms[4], verdict.c_str());
  }
}
