// The image objects against real files: bitmaps written by ImageMagick and
// Pillow, and names that are no regular file.
#include "vcl16/graphics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "bmp_fixture.h"
#include "gdi16/gdi16.h"
#include "harness.h"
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
    pixels.push_back(std::uint32_t(BYTE(r.out[i])) << 16 | BYTE(r.out[i + 1]) << 8 |
                     BYTE(r.out[i + 2]));
  return pixels;
}

struct Written {
  const char* format;  // ImageMagick's output format
  int bits;
  DWORD compression;  // as the file has it
  int headerSize;
};

// The palette is the file's: every colour ImageMagick reads from it is there.
TEST(TBitmap, ReadsWhatImageMagickWritesWithItsPalette) {
  TempDir dir;
  const std::string plasma = dir / "plasma.png";
  Tool({"/usr/bin/convert", "-seed", "3", "-size", "41x30", "plasma:fractal", "-colors", "200",
        plasma});
  const Written cases[] = {
      {"BMP3", 8, BI_RLE8, 40},  // ImageMagick's default for 8-bit Windows 3 bitmaps
      {"BMP", 8, BI_RLE8, 124},
      {"BMP3", 8, BI_RGB, 40},
      {"BMP2", 8, BI_RGB, 12},
  };
  for (const Written& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = dir / (std::string(c.format) + std::to_string(c.compression) + ".bmp");
    Tool({"/usr/bin/convert", plasma, "-type", "Palette", "-compress",
          c.compression == BI_RLE8 ? "RLE" : "None", std::string(c.format) + ":" + path});
    std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 34u);
    ASSERT_EQ(BYTE(bytes[14]), c.headerSize);
    if (c.headerSize != 12) {
      ASSERT_EQ(BYTE(bytes[30]), c.compression);
    }
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    ASSERT_NE(bitmap.Handle(), 0);
    std::vector<PALETTEENTRY> palette = PaletteOf(bitmap);
    EXPECT_GE(palette.size(), 17u);
    EXPECT_LE(palette.size(), 256u);
    std::set<std::uint32_t> colours;
    for (const PALETTEENTRY& e : palette)
      colours.insert(std::uint32_t(e.peRed) << 16 | e.peGreen << 8 | e.peBlue);
    std::vector<std::uint32_t> pixels = ImageMagickPixels(path);
    ASSERT_EQ(pixels.size(), 41u * 30u);
    for (std::uint32_t pixel : pixels)
      ASSERT_TRUE(colours.count(pixel)) << std::hex << pixel << " not in the palette";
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
  for (const std::string& name :
       {dir / "missing.bmp", dir.path(), dir / "fifo", std::string("/dev/zero")}) {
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

// Large files: rows past the first bytes read are judged by the file's size;
// a table past them is read.
TEST(TBitmap, ReadsLargeFilesInThePartsItNeeds) {
  TempDir dir;
  fixture::Bmp big;
  big.width = 200, big.height = 100;
  WriteFile(dir / "big.bmp", big.Bytes());
  fixture::Bmp longTable;
  longTable.bitCount = 24, longTable.clrUsed = 3000, longTable.colours = fixture::Ramp(3000);
  WriteFile(dir / "table.bmp", longTable.Bytes());

  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "big.bmp");
  EXPECT_NE(bitmap.Handle(), 0);
  EXPECT_EQ(PaletteOf(bitmap).size(), 256u);

  TBitmap table;
  table.LoadFromFile(dir / "table.bmp");
  std::vector<PALETTEENTRY> entries(4000);
  ASSERT_EQ(GetPaletteEntries(table.Palette(), 0, 4000, entries.data()), 3000u);
  EXPECT_EQ(entries[2999].peRed, fixture::Colour(2999).rgbRed);

  // Rows the file does not hold, however far past the first read, are missing.
  ASSERT_EQ(truncate((dir / "big.bmp").c_str(), 10000), 0);
  TBitmap shrunk;
  try {
    shrunk.LoadFromFile(dir / "big.bmp");
    ADD_FAILURE() << "read";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find("missing pixel data: 8922 of 20000 bytes"), std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(shrunk.Handle(), 0);
}

// A compressed bitmap is read whole and its codes walked, however long.
TEST(TBitmap, WalksTheCodesOfALargeCompressedFile) {
  TempDir dir;
  fixture::Bmp rle;
  rle.width = 1000, rle.height = 400, rle.compression = BI_RLE8;
  std::string codes;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 1000; x += 10) codes += char(10), codes += char(x / 10);
    codes += std::string("\0\0", 2);
  }
  rle.pixels = codes;
  WriteFile(dir / "rle.bmp", rle.Bytes());
  TBitmap bitmap;
  bitmap.LoadFromFile(dir / "rle.bmp");
  EXPECT_NE(bitmap.Handle(), 0);
  EXPECT_EQ(PaletteOf(bitmap).size(), 256u);

  rle.pixels = codes.substr(0, codes.size() - 2);  // the last row end is missing
  WriteFile(dir / "cut.bmp", rle.Bytes());
  EXPECT_THROW(bitmap.LoadFromFile(dir / "cut.bmp"), EInvalidGraphic);
}

// Runs `body` in a child process; its exit status, and how far the child's
// peak resident memory grew past what it inherited, in KiB. The child gets
// 60 s before it is killed.
struct ChildRun {
  int status = -1;
  long grewKiB = -1;
};
ChildRun RunInChild(const std::function<int()>& body) {
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const int status = body();
    getrusage(RUSAGE_SELF, &after);
    const long grew = after.ru_maxrss - before.ru_maxrss;
    (void)!write(report[1], &grew, sizeof grew);
    _exit(status);
  }
  close(report[1]);
  ChildRun run;
  // The report comes, or the pipe closes, as the child ends.
  pollfd p{report[0], POLLIN, 0};
  if (poll(&p, 1, 60000) != 1) kill(pid, SIGKILL);
  if (read(report[0], &run.grewKiB, sizeof run.grewKiB) != sizeof run.grewKiB) run.grewKiB = -1;
  close(report[0]);
  waitpid(pid, &run.status, 0);
  run.status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status);
  return run;
}

// A pixel offset far out, in a sparse file, costs what the colour table can
// need and no more: the run reads neither the gap nor a bound's worth of it.
TEST(TBitmap, APixelOffsetFarOutReadsOnlyWhatTheTableCanNeed) {
  TempDir dir;
  constexpr std::size_t MiB = std::size_t(1) << 20;
  for (const std::size_t offset : {200 * MiB, 300 * MiB}) {
    for (const DWORD compression : {DWORD(BI_RGB), DWORD(BI_RLE8)}) {
      SCOPED_TRACE(std::to_string(offset / MiB) + " MiB out, compression " +
                   std::to_string(compression));
      fixture::Bmp b;
      b.compression = compression;
      if (compression == BI_RLE8) b.pixels = std::string("\0\0\0\0\0\1", 6);
      std::string bytes = b.Bytes();
      const std::size_t headers = 14 + 40 + 1024;
      for (int i = 0; i < 4; ++i) bytes[10 + i] = char(offset >> 8 * i);
      const std::string path = dir / "far.bmp";
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, bytes.data(), headers, 0), ssize_t(headers));
      ASSERT_EQ(pwrite(fd, bytes.data() + headers, bytes.size() - headers, off_t(offset)),
                ssize_t(bytes.size() - headers));
      close(fd);
      const ChildRun run = RunInChild([&] {
        try {
          TBitmap bitmap;
          bitmap.LoadFromFile(path);
          return PaletteOf(bitmap).size() == 256 ? 0 : 2;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          return 1;
        }
      });
      EXPECT_EQ(run.status, 0) << "1: the load failed, 2: another palette";
      EXPECT_GE(run.grewKiB, 0);
      EXPECT_LT(run.grewKiB, 32 << 10) << "KiB more at the peak";
    }
  }
}

// Another process swaps the name between a bitmap, a FIFO and a terminal
// while the file is loaded again and again: each load reads the bitmap or
// refuses the name as no regular file, at once, and what it opened is never
// taken for anything else, nor becomes the loader's controlling terminal.
TEST(TBitmap, ANameSwappedUnderTheLoaderIsJudgedByWhatWasOpened) {
  TempDir dir;
  WriteFile(dir / "good.bmp", fixture::Bmp{}.Bytes());
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string follower = ptsname(terminal);
  const std::string name = dir / "pic.bmp", spare = dir / "spare";
  const std::string good = dir / "good.bmp";
  WriteFile(name, fixture::Bmp{}.Bytes());

  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    // The bitmap, then a terminal, the bitmap again, then a FIFO: each
    // swap goes from the bitmap to a name that is no file.
    auto bitmap = [&] {
      unlink(spare.c_str());
      if (link(good.c_str(), spare.c_str()) == 0) rename(spare.c_str(), name.c_str());
    };
    for (;;) {
      bitmap();
      if (symlink(follower.c_str(), spare.c_str()) == 0) rename(spare.c_str(), name.c_str());
      bitmap();
      if (mkfifo(spare.c_str(), 0600) == 0) rename(spare.c_str(), name.c_str());
    }
  }
  const ChildRun run = RunInChild([&] {
    if (setsid() < 0) return 4;  // a session of its own, without a terminal
    int read = 0, refused = 0;
    for (int i = 0; i < 20000 && !(i >= 3000 && read > 0 && refused > 0); ++i) {
      try {
        TBitmap bitmap;
        bitmap.LoadFromFile(name);
        if (PaletteOf(bitmap).size() != 256) return 2;
        ++read;
      } catch (const EFOpenError&) {
        ++refused;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "load %d: %s\n", i, e.what());
        return 2;
      }
      const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
      if (tty >= 0) {
        std::fprintf(stderr, "load %d took the terminal\n", i);
        return 1;
      }
    }
    std::fprintf(stderr, "%d loads read the bitmap, %d refused the name\n", read, refused);
    return read > 0 && refused > 0 ? 0 : 3;
  });
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  close(terminal);
  EXPECT_EQ(run.status, 0)
      << "1: a terminal opened as the controlling one, 2: another outcome, 3: no swap seen";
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
