// The run time's command line and failure text, and the PNG palette reader.
#include <gtest/gtest.h>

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

TEST(PngPalette, ThePlteChunkOrNothing) {
  e2e::TempDir dir;
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "p = Image.new('P', (3, 3))\n"
      "p.putpalette([1, 2, 3, 4, 5, 6, 250, 251, 252])\n"
      "p.save(d + '/p.png')\n"
      "Image.new('RGB', (3, 3)).save(d + '/rgb.png')\n";
  e2e::RunResult r = e2e::RunProgram(e2e::Launch{{"/usr/bin/python3", "-c", script, dir.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<PALETTEENTRY> entries = vcl16::PngPalette(e2e::ReadFile(dir / "p.png"));
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].peRed, 1);
  EXPECT_EQ(entries[1].peGreen, 5);
  EXPECT_EQ(entries[2].peBlue, 252);
  EXPECT_TRUE(vcl16::PngPalette(e2e::ReadFile(dir / "rgb.png")).empty());
  std::string cut = e2e::ReadFile(dir / "p.png").substr(0, 40);
  EXPECT_TRUE(vcl16::PngPalette(cut).empty());
  EXPECT_TRUE(vcl16::PngPalette("BM not a png").empty());
}

}  // namespace
