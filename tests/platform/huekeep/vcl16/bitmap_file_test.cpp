/*
 * Feeds bitmap files built in memory by the Bmp fixture to DecodeBitmapFile and checks the header,
 * colours and masks it returns, or the failure it names. Valid variants and broken files are kept
 * in tables, each entry a default Bmp with a few fields changed through With. Where reading order
 * matters, in the run-length and broken-file tests, each file is decoded twice, once from a
 * complete buffer and once through a reader that hands over single bytes. Both ways must reach the
 * same verdict.
 */
#include "vcl16/bitmap_file.h"

#include <gtest/gtest.h>

#include <string>

#include "bmp_fixture.h"
#include "vcl16/sysutils.h"

using namespace vcl16;

namespace {

using fixture::Bmp;
using fixture::Ramp;

// The whole file is in memory, so no reader is needed. It has the same signature as
// DecodeInPieces, which lets the tests loop over the two as function pointers.
Result<DecodedBitmap> Decode(const std::string& bytes) {
  return vcl16::DecodeBitmapFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

// As a file is read: the first bytes the plan asks for, then one byte at a time.
Result<DecodedBitmap> DecodeInPieces(const std::string& bytes) {
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  // 18 bytes cover the 14-byte file header and the 4-byte size field that opens the bitmap header.
  // A shorter file gives all it has, down to nothing for an empty one.
  std::size_t head = std::min<std::size_t>(bytes.size(), 18);
  // The plan may ask for more than the file holds or less than is already there, so it is capped
  // at the file size and never shrinks head.
  head = std::max(head, std::min(bytes.size(), vcl16::PlanRead(data, head, bytes.size()).atOnce));
  return vcl16::DecodeBitmapFile(
      data, head, bytes.size(),
      [&](std::size_t offset, BYTE* buffer, std::size_t) -> Result<std::size_t> {
        *buffer = data[offset];
        // Returns one byte whatever was asked for, so a decoder that takes a single call for the
        // full amount would fail here. The offset counts from the start of the file, not from
        // head.
        return std::size_t(1);
      });
}

// The bitmap, or a test failure that says why there is none.
DecodedBitmap Valid(const Result<DecodedBitmap>& decoded) {
  if (decoded.ok()) return decoded.value();
  // ADD_FAILURE lets the function go on and return a value, which the ASSERT macros can't do
  // outside void functions. The caller then checks an empty bitmap, and the cause is already in
  // the log.
  ADD_FAILURE() << decoded.failure().text;
  return {};
}

// Works on its own copy, so an entry can start from {} and state only what differs from the
// default: a 40-byte header, 8 bits, 256 colours and two rows. The change is a plain function
// pointer, so the lambdas passed in can't capture anything.
Bmp With(Bmp b, void (*change)(Bmp&)) {
  change(b);
  return b;
}

// The expected count follows the palette rule rather than the size of the table: two colours
// behind a 40-byte header give no palette, while behind a 12-byte header they do. A declared count
// may exceed what the bit depth can index (300 on 8 bits), but entries end where the pixels begin,
// so 300 declared with 256 held gives 256.
struct Variant {
  const char* name;
  Bmp bmp;
  std::size_t paletteEntries;  // 0: no palette
};

// Each header kind and compression, with the colour-count rule and the bound
// on what the file holds.
const Variant kVariants[] = {
    {"win40 8 bit", Bmp{}, 256},
    {"win40 8 bit, biClrUsed 16", With({}, [](Bmp& b) { b.clrUsed = 16, b.colours = Ramp(16); }),
     16},
    {"win40 4 bit", With({}, [](Bmp& b) { b.bitCount = 4, b.colours = Ramp(16); }), 16},
    {"win40 1 bit: two colours, no palette",
     With({}, [](Bmp& b) { b.bitCount = 1, b.colours = Ramp(2); }), 0},
    {"win40 4 bit, biClrUsed 2: no palette",
     With({}, [](Bmp& b) { b.bitCount = 4, b.clrUsed = 2, b.colours = Ramp(2); }), 0},
    {"win40 24 bit without table", With({}, [](Bmp& b) { b.bitCount = 24, b.colours = {}; }), 0},
    {"win40 24 bit with biClrUsed 256", With({}, [](Bmp& b) { b.bitCount = 24, b.clrUsed = 256; }),
     256},
    {"win40 16 bit bit fields",
     With({}, [](Bmp& b) { b.bitCount = 16, b.compression = BI_BITFIELDS, b.colours = {}; }), 0},
    {"win40 32 bit bit fields, table after the masks",
     With({},
          [](Bmp& b) {
            // The three masks take 12 bytes after the 40-byte header, so the table starts at 14 +
            // 40 + 12 = 66. Reading it at 54 would turn masks into colours.
            b.bitCount = 32, b.compression = BI_BITFIELDS, b.clrUsed = 16, b.colours = Ramp(16);
          }),
     16},
    {"win52 32 bit bit fields, masks inside the header",
     With({},
          [](Bmp& b) {
            // The table starts at 66 here too, but because the header is 52 bytes long. Skipping
            // another 12 bytes for masks would lose the first three entries.
            b.headerSize = 52, b.bitCount = 32, b.compression = BI_BITFIELDS, b.clrUsed = 20,
            b.colours = Ramp(20);
          }),
     20},
    {"win56 8 bit", With({}, [](Bmp& b) { b.headerSize = 56; }), 256},
    {"win108 8 bit", With({}, [](Bmp& b) { b.headerSize = 108; }), 256},
    {"win124 8 bit", With({}, [](Bmp& b) { b.headerSize = 124; }), 256},
    {"win40 8 bit top-down", With({}, [](Bmp& b) { b.height = -2; }), 256},
    {"os2 12 8 bit, 3-byte entries", With({}, [](Bmp& b) { b.headerSize = 12; }), 256},
    {"os2 12 1 bit keeps its two colours",
     With({}, [](Bmp& b) { b.headerSize = 12, b.bitCount = 1, b.colours = Ramp(2); }), 2},
    {"os2 12 24 bit", With({}, [](Bmp& b) { b.headerSize = 12, b.bitCount = 24, b.colours = {}; }),
     0},
    {"os2 16 8 bit", With({}, [](Bmp& b) { b.headerSize = 16; }), 256},
    {"os2 64 4 bit, biClrUsed 10",
     With({},
          [](Bmp& b) { b.headerSize = 64, b.bitCount = 4, b.clrUsed = 10, b.colours = Ramp(10); }),
     10},
    {"os2 64 RLE8",
     With({},
          [](Bmp& b) {
            // The codes are just an end-of-bitmap mark, which is valid even with no row drawn. The
            // length is given because the string starts with a zero byte and would otherwise come
            // out empty.
            b.headerSize = 64, b.compression = BI_RLE8, b.pixels = std::string("\0\1", 2);
          }),
     256},
    {"4 bit declaring and holding 256 colours",
     With({}, [](Bmp& b) { b.bitCount = 4, b.clrUsed = 256; }), 256},
    {"1 bit declaring and holding 16 colours",
     With({}, [](Bmp& b) { b.bitCount = 1, b.clrUsed = 16, b.colours = Ramp(16); }), 16},
    {"8 bit declaring and holding 300 colours",
     With({}, [](Bmp& b) { b.clrUsed = 300, b.colours = Ramp(300); }), 300},
    {"bound: biClrUsed 300 on 8 bits, 256 entries held", With({}, [](Bmp& b) { b.clrUsed = 300; }),
     256},
    {"bound: room for 20 entries before the pixels", With({}, [](Bmp& b) { b.colours = Ramp(20); }),
     20},
    {"bound: 24 bit biClrUsed 1000, 5 entries held",
     With({}, [](Bmp& b) { b.bitCount = 24, b.clrUsed = 1000, b.colours = Ramp(5); }), 5},
    {"gap between table and pixels", With({}, [](Bmp& b) { b.offBits = 14 + 40 + 1024 + 100; }),
     256},
};

TEST(BitmapFile, EachVariantGivesItsColourTableAndPalette) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    vcl16::DecodedBitmap decoded = Valid(Decode(v.bmp.Bytes()));
    EXPECT_EQ(decoded.dib.header.biWidth, v.bmp.width);
    // The sign is kept, so a top-down file still has height -2 after decoding.
    EXPECT_EQ(decoded.dib.header.biHeight, v.bmp.height);
    EXPECT_EQ(decoded.dib.header.biBitCount, v.bmp.bitCount);
    // A decoded file can have colours and still no palette, as with two colours on 1 bit, so
    // HasFilePalette decides and not whether colors is empty.
    std::vector<PALETTEENTRY> palette =
        vcl16::HasFilePalette(decoded) ? decoded.colors : std::vector<PALETTEENTRY>{};
    // Must stop the test on a mismatch: the loop below indexes the fixture's colours by the
    // palette's size.
    ASSERT_EQ(palette.size(), v.paletteEntries);
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const RGBQUAD& c = v.bmp.colours[i];
      ASSERT_EQ(palette[i].peRed, c.rgbRed) << "entry " << i;
      ASSERT_EQ(palette[i].peGreen, c.rgbGreen) << "entry " << i;
      ASSERT_EQ(palette[i].peBlue, c.rgbBlue) << "entry " << i;
      ASSERT_EQ(palette[i].peFlags, 0) << "entry " << i;
    }
  }
}

TEST(BitmapFile, BitFieldMasksAreReadFromWhereTheHeaderKeepsThem) {
  // With 40 bytes the masks follow the header, with 52 and 124 they are fields inside it. The file
  // offset is 54 in each case, but only the first adds 12 bytes to what comes before the pixels.
  for (DWORD size : {40u, 52u, 124u}) {
    Bmp b;
    b.headerSize = size, b.bitCount = 16, b.compression = BI_BITFIELDS, b.colours = {};
    b.masks = {0x7C00, 0x03E0, 0x001F};
    EXPECT_EQ(Valid(Decode(b.Bytes())).dib.masks, b.masks) << "header " << size;
  }
}

// Compressed pixels are judged by the row their codes reach: runs and
// literals that go past a row's end, deltas, and a last row end without the
// end-of-bitmap mark are all valid.
TEST(BitmapFile, RleCodesThatReachTheLastRowAreValid) {
  // The codes contain zero bytes, so each string states its length. In the third case a run of 5
  // overshoots a row of 2 and the row end then completes the only row. In the fourth, a delta of 5
  // rows leaves a bitmap of 2. In the last, the bytes after the mark would be a literal cut short
  // if they were still read.
  struct Rle {
    const char* name;
    LONG width, height;
    DWORD compression;
    std::string codes;
  } cases[] = {
      {"RLE8 runs, literal, delta, end of bitmap", 4, 3, BI_RLE8,
       std::string("\2\5\2\6\0\0"        // row 0: two 5s, two 6s
                   "\0\3\7\x8\x9\0\0\0"  // row 1: literal 7 8 9 (padded), end of row
                   "\0\2\1\0\1\xA\0\1",  // row 2: skip one pixel, one 10, end of bitmap
                   22)},
      {"RLE4 alternating nibbles, padded literal", 4, 2, BI_RLE4,
       std::string("\4\x12\0\0"         // row 0: 1 2 1 2
                   "\0\3\x34\x50\0\1",  // row 1: literal 3 4 5, end of bitmap
                   10)},
      {"a run past the row's end, no end-of-bitmap mark", 2, 1, BI_RLE8,
       std::string("\5\7\0\0", 4)},
      {"a delta past the last row", 2, 2, BI_RLE8, std::string("\0\2\0\5", 4)},
      {"codes after the end-of-bitmap mark", 2, 2, BI_RLE8, std::string("\0\1\0\4\1", 5)},
  };
  for (const Rle& c : cases) {
    SCOPED_TRACE(c.name);
    Bmp b;
    b.width = c.width, b.height = c.height, b.compression = c.compression, b.pixels = c.codes;
    // RLE4 is only accepted with 4 bits per pixel, so the default depth of 8 has to change along
    // with the compression.
    if (c.compression == BI_RLE4) b.bitCount = 4, b.colours = Ramp(16);
    for (auto decode : {Decode, DecodeInPieces}) {
      vcl16::DecodedBitmap decoded = Valid(decode(b.Bytes()));
      // The header still names the compression after decoding.
      EXPECT_EQ(decoded.dib.header.biCompression, c.compression);
      EXPECT_EQ(decoded.colors.size(), b.colours.size());
    }
  }
}

// One file that must be refused. The message is matched as a substring, so only the words naming
// the fault are fixed.
struct Broken {
  const char* name;
  std::string bytes;
  const char* message;  // part of the failure's message
};

// Shortens a file to its first n bytes. A default file has 14 + 40 + 1024 + 8 = 1086, so cutting
// at 30 ends inside the bitmap header and at 500 inside the colour table. With masks at 54 to 66,
// cutting at 60 leaves half of them.
std::string Cut(const std::string& s, std::size_t n) {
  return s.substr(0, n);
}

TEST(BitmapFile, BrokenFilesAreInvalidGraphicsNamingTheirFault) {
  const std::string good = Bmp{}.Bytes();
  const Broken broken[] = {
      {"empty", "", "no \"BM\" signature"},
      {"other signature", With({}, [](Bmp& b) { b.signature = "MB"; }).Bytes(),
       "no \"BM\" signature"},
      {"truncated file header", Cut(good, 10), "truncated file header"},
      {"truncated bitmap header", Cut(good, 30), "truncated bitmap header"},
      {"header size 8", With({}, [](Bmp& b) { b.headerSize = 8; }).Bytes(),
       "unknown header size 8"},
      {"header size 100", With({}, [](Bmp& b) { b.headerSize = 100; }).Bytes(),
       "unknown header size 100"},
      {"width 0", With({}, [](Bmp& b) { b.width = 0; }).Bytes(), "width 0"},
      {"negative width", With({}, [](Bmp& b) { b.width = -3; }).Bytes(), "width -3"},
      {"height 0", With({}, [](Bmp& b) { b.height = 0; }).Bytes(), "height 0"},
      {"two planes", With({}, [](Bmp& b) { b.planes = 2; }).Bytes(), "2 planes"},
      {"7 bits per pixel", With({}, [](Bmp& b) { b.bitCount = 7; }).Bytes(), "7 bits per pixel"},
      {"os2 12 with 16 bits", With({}, [](Bmp& b) { b.headerSize = 12, b.bitCount = 16; }).Bytes(),
       "16 bits per pixel"},
      {"RLE8 on 4 bits", With({}, [](Bmp& b) { b.bitCount = 4, b.compression = BI_RLE8; }).Bytes(),
       "RLE8 with 4 bits"},
      {"RLE4 on 8 bits", With({}, [](Bmp& b) { b.compression = BI_RLE4; }).Bytes(),
       "RLE4 with 8 bits"},
      {"RLE top-down", With({}, [](Bmp& b) { b.compression = BI_RLE8, b.height = -2; }).Bytes(),
       "top-down"},
      {"bit fields on 8 bits", With({}, [](Bmp& b) { b.compression = BI_BITFIELDS; }).Bytes(),
       "bit fields with 8 bits"},
      {"compression 4 (JPEG)", With({}, [](Bmp& b) { b.compression = 4; }).Bytes(),
       "not supported: compression 4"},
      {"os2 compression 3 (Huffman)",
       With({}, [](Bmp& b) { b.headerSize = 64, b.compression = 3; }).Bytes(),
       "not supported: compression 3"},
      {"truncated masks",
       Cut(With({}, [](Bmp& b) { b.bitCount = 16, b.compression = BI_BITFIELDS; }).Bytes(), 60),
       "truncated colour masks"},
      {"pixel offset inside the header", With({}, [](Bmp& b) { b.offBits = 40; }).Bytes(),
       "inside the headers"},
      {"pixel offset past the end", Cut(With({}, [](Bmp& b) { b.offBits = 5000; }).Bytes(), 1100),
       "lies past the end at 1100"},
      {"no pixels at all", With({}, [](Bmp& b) { b.pixels = ""; }).Bytes(),
       "missing pixel data: 0 of 8"},
      {"pixels cut short", Cut(good, good.size() - 1), "missing pixel data: 7 of 8 bytes"},
      {"table cut short", Cut(good, 500), "missing pixel data"},
      {"RLE ends before the last row",
       With({}, [](Bmp& b) { b.compression = BI_RLE8, b.pixels = std::string("\2\1\0\0", 4); })
           .Bytes(),
       "ends at row 1 of 2"},
      {"RLE literal cut short",
       With({}, [](Bmp& b) { b.compression = BI_RLE8, b.pixels = std::string("\0\4\1\2", 4); })
           .Bytes(),
       "inside a literal run"},
      {"RLE delta cut short",
       With({}, [](Bmp& b) { b.compression = BI_RLE8, b.pixels = std::string("\0\2\1", 3); })
           .Bytes(),
       "inside a delta"},
      {"RLE ends before the last row, the rest as deltas",
       With({},
            [](Bmp& b) {
              // A delta moves down by at most 255 rows, so two are needed: 255 + 44 = 299, one row
              // short of 300. This checks that rows passed over by deltas are added up and that
              // stopping just before the end is still refused.
              b.height = 300, b.compression = BI_RLE8,
              b.pixels = std::string("\0\2\0\xFF\0\2\0\x2C", 8);
            })
           .Bytes(),
       "ends at row 299 of 300"},
      {"RLE claiming too many pixels",
       With({}, [](Bmp& b) { b.width = b.height = 100000, b.compression = BI_RLE8, b.pixels = ""; })
           .Bytes(),
       "more than 256 MiB"},
      {"rows claiming too many pixels",
       With({}, [](Bmp& b) { b.width = b.height = 100000, b.pixels = ""; }).Bytes(),
       "100000 x 100000 pixels need more than 256 MiB"},
  };
  // The last two entries declare 100000 x 100000 pixels and hold none. At 8 bits that is
  // 10,000,000,000 bytes, and the size has to be refused before the missing pixels are noticed, or
  // the message would be a different one.
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    for (auto decode : {Decode, DecodeInPieces}) {
      Result<DecodedBitmap> decoded = decode(b.bytes);
      // Stops here if the file was decoded, since there is then no failure to look at below.
      ASSERT_FALSE(decoded.ok()) << "decoded";
      // Unsupported compressions count as invalid graphics too, the same kind as damaged files.
      EXPECT_EQ(decoded.failure().kind, Failure::Kind::InvalidGraphic);
      EXPECT_NE(decoded.failure().text.find(b.message), std::string::npos)
          << decoded.failure().text;
    }
  }
}

}  // namespace
