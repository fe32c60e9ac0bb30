// The run time's command line and failure text, and the PNG chunk reader.
#include <gtest/gtest.h>

#include <optional>

#include "harness.h"
#include "png_fixture.h"
#include "vcl16/png_palette.h"
#include "vcl16/system.h"
#include "vcl16/sysutils.h"

using namespace vcl16;
using namespace std::chrono_literals;

namespace {

// The arguments come in by value because argv needs writable char pointers, and these point into
// the strings of this copy. They stay good for the call since args is not changed once the
// pointers are taken. No null pointer ends argv, so the count passed is the only bound.
std::vector<std::string> Words(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return vcl16::SplitCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, WordsAreRunsAboveCode32AcrossAllArguments) {
  using W = std::vector<std::string>;
  // A \x escape takes in every hex digit that follows, so the control-code case is written as
  // adjacent literals: "\x01b" in one piece would be the single character 0x1B. In that case 0x01
  // and 0x1F split words, while 0x7F, being above 32, stays inside its word.
  struct Case {
    std::vector<std::string> args;  // after the program name
    W words;
  } cases[] = {
      {{}, {}},
      {{"0", "PIC.BMP"}, {"0", "PIC.BMP"}},
      {{"  0 ", "\tPIC.BMP  "}, {"0", "PIC.BMP"}},
      {{"0 MY PIC.BMP"}, {"0", "MY", "PIC.BMP"}},  // a blank splits even inside one argument
      {{"", "1", ""}, {"1"}},
      {{"a\x01"
        "b\x1f"
        "c\x7f"
        "d"},
       {"a", "b",
        "c\x7f"
        "d"}},
      {{"\xc3\xa9t\xc3\xa9"}, {"\xc3\xa9t\xc3\xa9"}},      // bytes above 127 are characters
      {{std::string(300, 'x')}, {std::string(300, 'x')}},  // names are not cut at 255
  };
  for (auto& c : cases) {
    // The program name goes first, as in a real argv, and is in none of the expected lists. The
    // case without arguments thus shows that it is skipped rather than returned as a word.
    std::vector<std::string> args{"huekeep"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Words(args), c.words);
  }
}

TEST(FailureReport, NamesTheFailureAndGivesItsMessage) {
  EXPECT_EQ(vcl16::FailureText(EInvalidGraphic("Not a valid bitmap: width 0")),
            "EInvalidGraphic: Not a valid bitmap: width 0");
  EXPECT_EQ(vcl16::FailureText(EFOpenError("x")), "EFOpenError: x");
  // A standard exception is reported under a name and message of the run time's own, not under its
  // C++ type or what() text.
  EXPECT_EQ(vcl16::FailureText(std::bad_alloc()), "EOutOfMemory: Out of memory");
}

// A PNG's verdict and palette size, or its failure's text.
std::string Verdict(const Result<PngImage>& png) {
  // Both outcomes become one string, so that a single comparison also prints the reason when an
  // image is refused. An image without a palette gives "palette of 0", which is a success and
  // differs from any failure text.
  return png.ok() ? "palette of " + std::to_string(png->palette.size()) : png.failure().text;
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
      "Image.new('LA', (1, 1)).save(d + '/la.png')\n"
      // noise does not compress: its image data comes in many chunks
      "Image.effect_noise((700, 500), 90).convert('RGB').save(d + '/noise.png')\n"
      "l = Image.new('P', (8000, 8000))\n"
      "l.putpalette([v for i in range(256) for v in (i, i, 255 - i)])\n"
      "l.save(d + '/large.png')\n";
  e2e::RunResult r =
      e2e::RunProgram(e2e::Launch{{"/usr/bin/python3", "-c", script, dir.path()}}, 60s);
  // Without the script's files the reads below would say nothing about the reader, so the test
  // stops here and shows Python's error output.
  ASSERT_EQ(r.status, 0) << r.err;
  Result<PngImage> indexed = vcl16::ReadPng(e2e::ReadFile(dir / "p.png"));
  ASSERT_TRUE(indexed.ok()) << indexed.failure().text;
  EXPECT_EQ(indexed->width, 3);
  EXPECT_EQ(indexed->height, 5);
  // Three colours were set, but the writer may store a longer table, so only a lower bound is
  // checked. Each entry takes three values of the list in the order red, green, blue: entry 1 is
  // 4, 5, 6 and entry 2 is 250, 251, 252.
  ASSERT_GE(indexed->palette.size(), 3u);
  EXPECT_EQ(indexed->palette[0].peRed, 1);
  EXPECT_EQ(indexed->palette[1].peGreen, 5);
  EXPECT_EQ(indexed->palette[2].peBlue, 252);
  EXPECT_EQ(indexed->palette[2].peFlags, 0);
  // None of these images is indexed, so they must be accepted with an empty palette rather than
  // refused for the lack of one.
  for (const char* name : {"rgb.png", "la.png", "noise.png"}) {
    Result<PngImage> image = vcl16::ReadPng(e2e::ReadFile(dir / name));
    EXPECT_EQ(Verdict(image), "palette of 0") << name;
  }
  EXPECT_EQ(vcl16::ReadPng(e2e::ReadFile(dir / "rgb.png"))->width, 7);
  // The inflated data is 8000 rows of 8001 bytes, about 61 MiB. That is below the 256 MiB at which
  // the last case of the damaged files is refused, so a large image within the bound must still be
  // read.
  Result<PngImage> large = vcl16::ReadPng(e2e::ReadFile(dir / "large.png"));
  EXPECT_EQ(Verdict(large), "palette of 256");
}

// ImageMagick's PNGs, interlaced and not, of sizes whose interlace passes
// are partly empty, at every bit depth it writes: all whole images.
TEST(ReadPng, InterlacedAndPlainImagesOfImageMagick) {
  e2e::TempDir dir;
  const char* sizes[] = {"1x1", "3x3", "5x9", "9x2", "17x11"};
  const char* kinds[] = {"PNG8", "PNG24", "PNG48", "PNG32"};
  // The kinds differ in channels and sample depth, and with them in bytes per pixel, which changes
  // the row length the reader has to expect in every interlace pass.
  int i = 0;
  for (const char* size : sizes) {
    for (const char* kind : kinds) {
      for (const char* interlace : {"PNG", "None"}) {
        // The running number gives each combination a file of its own, 0.png to 39.png, so no
        // image is read in place of another.
        const std::string path = dir / (std::to_string(i++) + ".png");
        e2e::RunResult r =
            e2e::RunProgram(e2e::Launch{{"/usr/bin/convert", "-size", size, "plasma:", "-interlace",
                                         interlace, std::string(kind) + ":" + path}},
                            60s);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = e2e::ReadFile(path);
        ASSERT_GT(bytes.size(), 28u);
        // Byte 28 is IHDR's interlace method: 8 bytes of signature, 8 of chunk length and type,
        // then 12 bytes of fields before it. Checking it proves that the tool obeyed the option;
        // otherwise the interlaced half of the loop could pass on plain images.
        ASSERT_EQ(bytes[28], interlace[0] == 'P' ? 1 : 0) << "ImageMagick's interlace";
        Result<PngImage> image = vcl16::ReadPng(bytes);
        // The text streamed after the check is evaluated only if the check fails, so failure() is
        // not asked of an image that was read.
        EXPECT_TRUE(image.ok()) << size << " " << kind << " interlace " << interlace << ": "
                                << image.failure().text;
      }
    }
  }
  // Grey at 1, 2 and 4 bits: rows that end inside a byte.
  for (const char* depth : {"1", "2", "4"}) {
    // At a width of 13, a full row takes 13, 26 or 52 bits, which round up to 2, 4 or 7 bytes. A
    // reader that rounded down would expect too little data.
    const std::string path = dir / (std::string("grey") + depth + ".png");
    e2e::RunResult r = e2e::RunProgram(
        e2e::Launch{{"/usr/bin/convert", "-size", "13x7", "gradient:", "-colorspace", "Gray",
                     "-depth", depth, "-interlace", "PNG", "-define",
                     "png:bit-depth=" + std::string(depth), "-define", "png:color-type=0", path}},
        60s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = e2e::ReadFile(path);
    // Byte 24 is IHDR's bit depth, after the width at 16 and the height at 20. The tool might
    // choose another depth, and the case would then not test what it names.
    ASSERT_EQ(std::to_string(int(bytes[24])), depth);
    EXPECT_EQ(Verdict(vcl16::ReadPng(bytes)), "palette of 0") << depth << " bits";
  }
}

using fixture::Png;

// The change is a plain function pointer, so the lambdas passed here cannot capture anything. Each
// call starts from a fresh default image, which keeps one case's changes out of the next.
Png With(void (*change)(Png&)) {
  Png p;
  change(p);
  return p;
}

TEST(ReadPng, WholeUndamagedImagesGiveTheirSizeAndPlte) {
  const std::pair<const char*, Png> good[] = {
      {"2 x 1 indexed", Png{}},
      {"image data in three chunks", With([](Png& p) { p.idatPieces = 3; })},
      {"3 x 3 interlaced: passes 1, 4, 5, 6 and 7 hold 1, 1, 1, 2 and 1 rows", With([](Png& p) {
         // The fixture's default rows are laid out for a plain image, so an interlaced one has to
         // bring its own.
         p.width = p.height = 3, p.interlace = 1;
         // Every row has a filter byte and one byte per pixel. Passes 1 and 4 hold one pixel each
         // (2 + 2), pass 5 a row of two (3), pass 6 two rows of one (2 * 2) and pass 7 a row of
         // three (4), 15 bytes in all. Passes 2 and 3 start at column or row 4 and are empty,
         // without even a filter byte.
         p.rows = std::string(2 + 2 + 3 + 2 * 2 + 4, '\0');
       })},
      {"1 x 1 interlaced: pass 1 alone", With([](Png& p) { p.width = 1, p.interlace = 1; })},
      {"9 x 2 grey at 1 bit: rows of 2 bytes", With([](Png& p) {
         // Nine pixels at 1 bit round up to 2 bytes, 3 with the filter byte. PLTE is left out
         // because the PNG standard does not allow it in a greyscale image.
         p.width = 9, p.height = 2, p.depth = 1, p.colourType = 0, p.withPlte = false;
       })},
      {"every filter type",
       With([](Png& p) { p.height = 5, p.rows = std::string("\0ab\1ab\2ab\3ab\4ab", 15); })},
  };
  for (const auto& [name, png] : good) {
    Result<PngImage> image = vcl16::ReadPng(png.Bytes());
    ASSERT_TRUE(image.ok()) << name << ": " << image.failure().text;
    EXPECT_EQ(image->width, LONG(png.width)) << name;
    // The fixture's default PLTE is 6 bytes, which makes two colours of 3 bytes.
    EXPECT_EQ(image->palette.size(), png.withPlte ? 2u : 0u) << name;
  }
  // A true-colour image may carry a suggested palette: it is the palette.
  Result<PngImage> rgb = vcl16::ReadPng(With([](Png& p) { p.colourType = 2; }).Bytes());
  ASSERT_TRUE(rgb.ok()) << rgb.failure().text;
  ASSERT_EQ(rgb->palette.size(), 2u);
  // The second colour is bytes 4, 5 and 6 of the chunk, so its red is 4.
  EXPECT_EQ(rgb->palette[1].peRed, 4);
  // Other colour types need no palette; a malformed one is then no palette.
  EXPECT_EQ(
      Verdict(vcl16::ReadPng(With([](Png& p) { p.colourType = 2, p.plte = "\1\2"; }).Bytes())),
      "palette of 0");
}

TEST(ReadPng, DamagedOrIncompleteFilesAreNoImage) {
  // The cuts below rely on this layout: 8 bytes of signature, 25 of IHDR (length 4, type 4, data
  // 13, checksum 4), and IEND as the last 12 bytes. A cut at 20 therefore leaves 4 of IHDR's 13
  // data bytes, and dropping the last 12 removes exactly IEND.
  const std::string good = Png{}.Bytes();
  // Cases that alter the zlib stream do so before the fixture computes the chunk checksums. The
  // checksums therefore match, and the failure must come from the stream itself. The cases with
  // badChecksum do the reverse: sound data under a checksum with one bit flipped.
  struct Broken {
    const char* name;
    std::string bytes;
    const char* fault;  // part of the failure's text
  };
  // The cases with huge sizes set empty rows so that the fixture does not build them: a height of
  // 2^31 would otherwise make it allocate 2 GiB. They also expect the size to be judged before the
  // missing image data.
  const Broken broken[] = {
      {"not a PNG", "BM not a png", "no PNG signature"},
      {"signature only", good.substr(0, 8), "cut short"},
      {"cut inside IHDR", good.substr(0, 20), "chunk IHDR of 13 bytes runs past the end"},
      {"cut before IEND", good.substr(0, good.size() - 12), "cut short"},
      {"cut inside IEND", good.substr(0, good.size() - 1), "cut short"},
      {"a chunk longer than the file",
       good.substr(0, good.size() - 12) + std::string("\0\0\1\0tEXtabcd", 12),
       "chunk tEXt of 256 bytes runs past the end"},
      {"no IHDR first", good.substr(0, 8) + good.substr(8 + 25), "no IHDR chunk first"},
      {"width 0", With([](Png& p) { p.width = 0; }).Bytes(), "size 0 x 1"},
      {"height past 2^31", With([](Png& p) { p.height = 0x80000000, p.rows = ""; }).Bytes(),
       "size 2 x 2147483648"},
      {"depth 16 indexed", With([](Png& p) { p.depth = 16; }).Bytes(),
       "bit depth 16 with colour type 3"},
      {"colour type 5", With([](Png& p) { p.colourType = 5; }).Bytes(), "colour type 5"},
      {"interlace method 2", With([](Png& p) { p.interlace = 2; }).Bytes(), "interlace method"},
      {"no image data", With([](Png& p) { p.withIdat = false; }).Bytes(), "no image data"},
      {"indexed without PLTE", With([](Png& p) { p.withPlte = false; }).Bytes(),
       "without a palette"},
      {"indexed with a PLTE of 2 bytes", With([](Png& p) { p.plte = "\1\2"; }).Bytes(),
       "without a palette"},
      {"IHDR's checksum", With([](Png& p) { p.badChecksum = "IHDR"; }).Bytes(),
       "IHDR has a wrong checksum"},
      {"PLTE's checksum", With([](Png& p) { p.badChecksum = "PLTE"; }).Bytes(),
       "PLTE has a wrong checksum"},
      {"IDAT's checksum", With([](Png& p) { p.badChecksum = "IDAT"; }).Bytes(),
       "IDAT has a wrong checksum"},
      {"IEND's checksum", With([](Png& p) { p.badChecksum = "IEND"; }).Bytes(),
       "IEND has a wrong checksum"},
      {"an ancillary chunk's checksum", With([](Png& p) { p.badChecksum = "tEXt"; }).Bytes(),
       "tEXt has a wrong checksum"},
      {"image data that is no zlib stream",
       With([](Png& p) { p.stored = [](std::string& z) { z = "image data"; }; }).Bytes(),
       "no zlib stream"},
      {"the zlib stream cut short",
       With([](Png& p) { p.stored = [](std::string& z) { z.resize(z.size() - 5); }; }).Bytes(),
       "ends inside its zlib stream"},
      {"the zlib stream's check value wrong",
       With([](Png& p) { p.stored = [](std::string& z) { z.back() ^= 1; }; }).Bytes(),
       "incorrect data check"},
      {"bytes after the zlib stream",
       With([](Png& p) { p.stored = [](std::string& z) { z += "more"; }; }).Bytes(),
       "after the end of the image data's zlib stream"},
      {"a row short", With([](Png& p) { p.height = 2, p.rows = std::string(3, '\0'); }).Bytes(),
       "inflates to 3 of the 6 bytes"},
      {"a byte short", With([](Png& p) { p.rows = std::string(2, '\0'); }).Bytes(),
       "inflates to 2 of the 3 bytes"},
      {"a byte too many", With([](Png& p) { p.rows = std::string(4, '\0'); }).Bytes(),
       "more than the 3 bytes of its rows"},
      {"filter type 5",
       With([](Png& p) { p.height = 2, p.rows = std::string("\0ab\5ab", 6); }).Bytes(),
       "row 1 has filter type 5"},
      {"3 x 3 interlaced holding plain rows", With([](Png& p) {
                                                // Plain rows take 3 * (1 + 3) = 12 bytes, but the
                                                // passes of a 3 x 3 interlaced image need 15, so the
                                                // data must be found too short.
                                                p.width = p.height = 3, p.interlace = 1,
                                                p.rows = std::string(3 * 4, '\0');
                                              }).Bytes(),
       "inflates to 12 of the 15 bytes"},
      {"image data split by another chunk",
       With([](Png& p) { p.idatPieces = 2, p.chunkBetweenPieces = true; }).Bytes(),
       "split by another chunk"},
      {"rows of more than 256 MiB",
       With([](Png& p) { p.width = p.height = 100000, p.colourType = 6, p.rows = ""; }).Bytes(),
       "PNG not supported: 100000 x 100000 pixels need more than 256 MiB"},
  };
  for (const Broken& b : broken) {
    Result<PngImage> image = vcl16::ReadPng(b.bytes);
    // failure() is read right below, so an image wrongly accepted has to end the test here.
    ASSERT_FALSE(image.ok()) << b.name;
    // Every case must give this kind, including the image that is merely too large to support.
    EXPECT_EQ(image.failure().kind, Failure::Kind::InvalidGraphic) << b.name;
    // Only a part of the text is compared, which leaves the rest of the wording free but still
    // proves that the file was refused for the intended reason and not by some other check.
    EXPECT_NE(image.failure().text.find(b.fault), std::string::npos)
        << b.name << ": " << image.failure().text;
  }
}

}  // namespace
