// The image objects against real files: bitmaps written by ImageMagick and
// Pillow, and names that are no regular file.
#include "vcl16/graphics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bmp_fixture.h"
#include "gdi16/gdi16.h"
#include "harness.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/sysutils.h"

using namespace vcl16;

namespace {

using namespace e2e;

void Tool(const std::vector<std::string>& argv) {
  RunResult r = RunProgram(Launch{argv}, 60s);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

std::vector<PALETTEENTRY> PaletteOf(const TBitmap& bitmap) {
  std::vector<PALETTEENTRY> entries(300);
  entries.resize(GetPaletteEntries(bitmap.Palette(), 0, 300, entries.data()));
  return entries;
}

// The colours ImageMagick itself reads from a file, as packed 0xRRGGBB, rows top-down.
std::vector<std::uint32_t> ImageMagickPixels(const std::string& path) {
  RunResult r = RunProgram(Launch{{"/usr/bin/convert", path, "-depth", "8", "rgb:-"}}, 60s);
  std::vector<std::uint32_t> pixels;
  for (std::size_t i = 0; i + 2 < r.out.size(); i += 3)
    pixels.push_back(std::uint32_t(BYTE(r.out[i])) << 16 | BYTE(r.out[i + 1]) << 8 | BYTE(r.out[i + 2]));
  return pixels;
}

// Our decoding of an indexed bitmap, through its palette, in the same form.
std::vector<std::uint32_t> OurPixels(const TBitmap& bitmap) {
  const gdi16::Dib* dib = gdi16::BitmapImage(bitmap.Handle());
  std::vector<std::uint32_t> pixels;
  const LONG rows = dib->header.biHeight < 0 ? -dib->header.biHeight : dib->header.biHeight;
  const int bpp = dib->header.biBitCount;
  for (LONG row = 0; row < rows; ++row) {
    LONG stored = dib->header.biHeight < 0 ? row : rows - 1 - row;
    const BYTE* line = dib->bits.data() + stored * DibRowBytes(dib->header.biWidth, bpp);
    for (LONG x = 0; x < dib->header.biWidth; ++x) {
      int index = bpp == 8 ? line[x] : x % 2 ? line[x / 2] & 15 : line[x / 2] >> 4;
      const RGBQUAD& c = dib->colors.at(std::size_t(index));
      pixels.push_back(std::uint32_t(c.rgbRed) << 16 | c.rgbGreen << 8 | c.rgbBlue);
    }
  }
  return pixels;
}

struct Written {
  const char* format;  // ImageMagick's output format
  int bits;
  DWORD compression;   // as the file has it
  int headerSize;
};

TEST(TBitmap, ReadsWhatImageMagickWritesPixelForPixel) {
  TempDir dir;
  const std::string plasma = dir / "plasma.png";
  Tool({"/usr/bin/convert", "-seed", "3", "-size", "41x30", "plasma:fractal", "-colors", "200", plasma});
  const Written cases[] = {
      {"BMP3", 8, BI_RLE8, 40},  // ImageMagick's default for 8-bit Windows 3 bitmaps
      {"BMP", 8, BI_RLE8, 124},
      {"BMP3", 8, BI_RGB, 40},
      {"BMP2", 8, BI_RGB, 12},
  };
  for (const Written& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = dir / (std::string(c.format) + std::to_string(c.compression) + ".bmp");
    Tool({"/usr/bin/convert", plasma, "-type", "Palette", "-compress", c.compression == BI_RLE8 ? "RLE" : "None",
          std::string(c.format) + ":" + path});
    std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 34u);
    ASSERT_EQ(BYTE(bytes[14]), c.headerSize);
    if (c.headerSize != 12) {
      ASSERT_EQ(BYTE(bytes[30]), c.compression);
    }
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    ASSERT_NE(bitmap.Handle(), 0);
    EXPECT_EQ(OurPixels(bitmap), ImageMagickPixels(path));
    std::vector<PALETTEENTRY> palette = PaletteOf(bitmap);
    EXPECT_GE(palette.size(), 17u);
    EXPECT_LE(palette.size(), 256u);
  }
}

TEST(TBitmap, PillowFilesGiveTheirPaletteOrNone) {
  TempDir dir;
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "p = Image.new('P', (5, 3))\n"
      "p.putpalette([v for i in range(256) for v in (i, 255 - i, i * 7 % 256)])\n"
      "p.putpixel((1, 1), 200)\n"
      "p.save(d + '/p.bmp')\n"
      "Image.new('1', (9, 2), 1).save(d + '/mono.bmp')\n"
      "Image.new('RGB', (4, 4), (10, 20, 30)).save(d + '/rgb.bmp')\n";
  Tool({"/usr/bin/python3", "-c", script, dir.path()});

  TBitmap indexed;
  indexed.LoadFromFile(dir / "p.bmp");
  std::vector<PALETTEENTRY> palette = PaletteOf(indexed);
  ASSERT_EQ(palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(palette[i].peRed, i);
    EXPECT_EQ(palette[i].peGreen, 255 - i);
    EXPECT_EQ(palette[i].peBlue, i * 7 % 256);
  }
  for (const char* name : {"mono.bmp", "rgb.bmp"}) {
    TBitmap bitmap;
    bitmap.LoadFromFile(dir / name);
    EXPECT_NE(bitmap.Handle(), 0) << name;
    EXPECT_EQ(bitmap.Palette(), 0) << name;
  }
}

TEST(TBitmap, NamesThatAreNoRegularFileFailToOpenAtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: an open for reading would wait
  for (const std::string& name : {dir / "missing.bmp", dir.path(), dir / "fifo", std::string("/dev/zero")}) {
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromFile(name), EFOpenError) << name;
    EXPECT_EQ(bitmap.Handle(), 0) << name;
  }
}

TEST(TBitmap, AFailedLoadKeepsTheBitmapAndFreesWhatItMade) {
  TempDir dir;
  WriteFile(dir / "good.bmp", fixture::Bmp{}.Bytes());
  WriteFile(dir / "bad.bmp", "BMnot a bitmap");
  std::size_t before = gdi16::LiveObjects();
  {
    TBitmap bitmap;
    bitmap.LoadFromFile(dir / "good.bmp");
    HBITMAP16 handle = bitmap.Handle();
    EXPECT_THROW(bitmap.LoadFromFile(dir / "bad.bmp"), EInvalidGraphic);
    EXPECT_EQ(bitmap.Handle(), handle);
    bitmap.LoadFromFile(dir / "good.bmp");  // replaces, frees the old pair
    EXPECT_EQ(gdi16::LiveObjects(), before + 2);
  }
  EXPECT_EQ(gdi16::LiveObjects(), before);
}

// Large files: rows past the first bytes read stay in the file until the
// image is asked for; a table past them is read before decoding.
TEST(TBitmap, ReadsLargeFilesInThePartsItNeeds) {
  TempDir dir;
  fixture::Bmp big;
  big.width = 200, big.height = 100;
  std::string rows;
  for (int i = 0; i < 200 * 100; ++i) rows += char(i * 31 % 251);
  big.pixels = rows;
  WriteFile(dir / "big.bmp", big.Bytes());
  fixture::Bmp longTable;
  longTable.bitCount = 24, longTable.clrUsed = 3000, longTable.colours = fixture::Ramp(3000);
  WriteFile(dir / "table.bmp", longTable.Bytes());

  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "big.bmp");
  const gdi16::Dib* image = gdi16::BitmapImage(bitmap.Handle());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->bits.begin(), image->bits.end()), rows);

  TBitmap table;
  table.LoadFromFile(dir / "table.bmp");
  std::vector<PALETTEENTRY> entries(4000);
  ASSERT_EQ(GetPaletteEntries(table.Palette(), 0, 4000, entries.data()), 3000u);
  EXPECT_EQ(entries[2999].peRed, fixture::Colour(2999).rgbRed);

  // Rows that vanish before they are asked for are a read failure, not garbage.
  TBitmap shrunk;
  shrunk.LoadFromFile(dir / "big.bmp");
  ASSERT_EQ(truncate((dir / "big.bmp").c_str(), 10000), 0);
  EXPECT_THROW(gdi16::BitmapImage(shrunk.Handle()), EReadError);
}

struct Probe : TComponent {
  Probe(TComponent* owner, bool* gone) : TComponent(owner), gone(gone) {}
  ~Probe() override { *gone = true; }
  bool* gone;
};

TEST(TComponent, AnOwnerFreesWhatItOwnsAndForgetsWhatWentBefore) {
  bool first = false, second = false;
  auto* owner = new TImage(nullptr);
  auto* early = new Probe(owner, &first);
  new Probe(owner, &second);
  delete early;
  EXPECT_TRUE(first);
  delete owner;
  EXPECT_TRUE(second);
}

}  // namespace
