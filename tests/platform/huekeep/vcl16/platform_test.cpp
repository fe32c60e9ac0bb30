// The run time's command line and failure text, and the PNG chunk reader.
#include <gtest/gtest.h>

#include <optional>

#include "harness.h"
#include "vcl16/png_palette.h"
#include "vcl16/sysutils.h"
#include "vcl16/system.h"

using namespace vcl16;

namespace {

std::vector<std::string> Words(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return vcl16::SplitCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, WordsAreRunsAboveCode32AcrossAllArguments) {
  using W = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;  // after the program name
    W words;
  } cases[] = {
      {{}, {}},
      {{"0", "PIC.BMP"}, {"0", "PIC.BMP"}},
      {{"  0 ", "\tPIC.BMP  "}, {"0", "PIC.BMP"}},
      {{"0 MY PIC.BMP"}, {"0", "MY", "PIC.BMP"}},  // a blank splits even inside one argument
      {{"", "1", ""}, {"1"}},
      {{"a\x01" "b\x1f" "c\x7f" "d"}, {"a", "b", "c\x7f" "d"}},
      {{"\xc3\xa9t\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9"}},  // bytes above 127 are characters
      {{std::string(300, 'x')}, {std::string(300, 'x')}},  // names are not cut at 255
  };
  for (auto& c : cases) {
    std::vector<std::string> args{"huekeep"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Words(args), c.words);
  }
}

TEST(FailureReport, NamesTheFailureAndGivesItsMessage) {
  EXPECT_EQ(vcl16::FailureText(EInvalidGraphic("Not a valid bitmap: width 0")),
            "EInvalidGraphic: Not a valid bitmap: width 0");
  EXPECT_EQ(vcl16::FailureText(EFOpenError("x")), "EFOpenError: x");
  EXPECT_EQ(vcl16::FailureText(std::bad_alloc()), "EOutOfMemory: Out of memory");
}

TEST(ReadPng, TheSizeAndThePlteChunkOfWhatPillowWrites) {
  e2e::TempDir dir;
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "p = Image.new('P', (3, 5))\n"
      "p.putpalette([1, 2, 3, 4, 5, 6, 250, 251, 252])\n"
      "p.save(d + '/p.png')\n"
      "Image.new('RGB', (7, 2)).save(d + '/rgb.png')\n"
      "Image.new('LA', (1, 1)).save(d + '/la.png')\n";
  e2e::RunResult r = e2e::RunProgram(e2e::Launch{{"/usr/bin/python3", "-c", script, dir.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<vcl16::PngImage> indexed = vcl16::ReadPng(e2e::ReadFile(dir / "p.png"));
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->width, 3);
  EXPECT_EQ(indexed->height, 5);
  ASSERT_GE(indexed->palette.size(), 3u);
  EXPECT_EQ(indexed->palette[0].peRed, 1);
  EXPECT_EQ(indexed->palette[1].peGreen, 5);
  EXPECT_EQ(indexed->palette[2].peBlue, 252);
  EXPECT_EQ(indexed->palette[2].peFlags, 0);
  for (const char* name : {"rgb.png", "la.png"}) {
    std::optional<vcl16::PngImage> image = vcl16::ReadPng(e2e::ReadFile(dir / name));
    ASSERT_TRUE(image) << name;
    EXPECT_TRUE(image->palette.empty()) << name;
  }
  EXPECT_EQ(vcl16::ReadPng(e2e::ReadFile(dir / "rgb.png"))->width, 7);
}

// A PNG of a 2 x 1 image, built chunk by chunk so that each case can break one.
struct Png {
  std::string ihdr = std::string("\0\0\0\2\0\0\0\1\x8\x3\0\0\0", 13);  // 2 x 1, 8-bit indexed
  std::string plte = std::string("\1\2\3\4\5\6", 6);
  bool withPlte = true, withIdat = true, withIend = true;
  std::string Bytes() const {
    auto chunk = [](const std::string& type, const std::string& data) {
      std::string c;
      for (int shift : {24, 16, 8, 0}) c += char(data.size() >> shift);
      return c + type + data + "CRC!";  // not checked
    };
    std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    if (withPlte) png += chunk("PLTE", plte);
    if (withIdat) png += chunk("IDAT", "image data");
    if (withIend) png += chunk("IEND", "");
    return png;
  }
};

TEST(ReadPng, ChunksThatDoNotMakeAWholePngAreNoImage) {
  auto with = [](void (*change)(Png&)) {
    Png p;
    change(p);
    return p.Bytes();
  };
  const std::string good = Png{}.Bytes();
  ASSERT_TRUE(vcl16::ReadPng(good));
  EXPECT_EQ(vcl16::ReadPng(good)->palette.size(), 2u);
  const std::pair<const char*, std::string> broken[] = {
      {"not a PNG", "BM not a png"},
      {"signature only", good.substr(0, 8)},
      {"cut inside IHDR", good.substr(0, 20)},
      {"cut before IEND", good.substr(0, good.size() - 12)},
      {"cut inside IEND", good.substr(0, good.size() - 1)},
      {"no IHDR first", with([](Png& p) { p.ihdr = ""; })},
      {"width 0", with([](Png& p) { p.ihdr[3] = 0; })},
      {"height past 2^31", with([](Png& p) { p.ihdr[4] = '\x80'; })},
      {"depth 16 indexed", with([](Png& p) { p.ihdr[8] = 16; })},
      {"colour type 5", with([](Png& p) { p.ihdr[9] = 5; })},
      {"compression method 1", with([](Png& p) { p.ihdr[10] = 1; })},
      {"interlace method 2", with([](Png& p) { p.ihdr[12] = 2; })},
      {"no image data", with([](Png& p) { p.withIdat = false; })},
      {"indexed without PLTE", with([](Png& p) { p.withPlte = false; })},
      {"indexed with a PLTE of 2 bytes", with([](Png& p) { p.plte = "\1\2"; })},
  };
  for (const auto& [name, bytes] : broken) EXPECT_FALSE(vcl16::ReadPng(bytes)) << name;
  // Other colour types need no palette; a malformed one is then no palette.
  std::optional<vcl16::PngImage> rgb = vcl16::ReadPng(with([](Png& p) { p.ihdr[9] = 2, p.plte = "\1\2"; }));
  ASSERT_TRUE(rgb);
  EXPECT_TRUE(rgb->palette.empty());
}

}  // namespace
