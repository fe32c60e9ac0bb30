// PaletteFromClipboard against the real X clipboard of a private server, with
// xclip as the owner. The Qt module sits beside this test, as beside huekeep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bmp_fixture.h"
#include "harness.h"
#include "palette.h"
#include "palette_checks.h"
#include "png_fixture.h"
#include "win/mmsystem.h"
#include "x_selection.h"

namespace {

using namespace e2e;
using namespace checks;

// Calls PaletteFromClipboard inside the test process and checks both its return code and the
// palette file it writes or leaves unwritten. The function is given only an output path, so the
// display reaches it through the environment, which is set once before the first test. Each test
// puts an image or text into a temporary directory and lets an Offer serve it for the length of a
// scope. All tests share one server and so one clipboard, which is why an Offer has to be gone
// before the next one starts.
XServer* server = nullptr;

class ClipboardServer : public ::testing::Environment {
 public:
  void SetUp() override {
    server = new XServer(640, 480);
    setenv("DISPLAY", server->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    delete server;
    server = nullptr;
  }
};
// The initializer runs before main, so the environment is registered by the time the tests run.
// GoogleTest owns the object and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new ClipboardServer);

bool ClipboardOwned() {
  return ::ClipboardOwned(server->x());
}

// xclip owns the CLIPBOARD selection with one target while this lives.
class Offer {
 public:
  Offer(const std::string& type, const std::string& file)
      : xclip_(
            Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file},
                   server}) {
    // xclip starts in its own time. Without this wait the call under test could meet an empty
    // clipboard and return kNoClipboardBitmap, the very code some tests expect.
    EXPECT_TRUE(WaitUntil(ClipboardOwned, 10s)) << "xclip did not take the clipboard";
  }
  ~Offer() {
    // The server drops the selection once xclip's connection closes. Waiting for that keeps the
    // next Offer's constructor from taking the old owner for its own.
    xclip_.kill();
    xclip_.wait(10s);
    EXPECT_TRUE(WaitUntil([] { return !ClipboardOwned(); }, 10s));
  }

 private:
  Process xclip_;
};

// The script finds the directory in d and Pillow's Image already imported. A failed ASSERT here
// leaves only this helper, and the calling test goes on.
void Pillow(const std::string& script, const TempDir& dir) {
  RunResult r = RunProgram(
      Launch{{"/usr/bin/python3", "-c",
              "import sys\nfrom PIL import Image\nd = sys.argv[1]\n" + script, dir.path()}});
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(PaletteFromClipboard, NoOwnerOrOnlyTextIsNoBitmap) {
  TempDir dir;
  EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoClipboardBitmap);
  WriteFile(dir / "text", "just words");
  for (const char* type : {"UTF8_STRING", "text/plain"}) {
    Offer offer(type, dir / "text");
    EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoClipboardBitmap) << type;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "CLIP.PAL"));
}

TEST(PaletteFromClipboard, ABmpGivesItsColourTable) {
  TempDir dir;
  WriteFile(dir / "pic.bmp", fixture::Bmp{}.Bytes());
  for (const char* type : {"image/bmp", "image/x-bmp"}) {
    SCOPED_TRACE(type);
    Offer offer(type, dir / "pic.bmp");
    // The given extension is replaced: CLIP.X is written as CLIP.PAL.
    ASSERT_EQ(PaletteFromClipboard(dir / "CLIP.X"), 0);
    ExpectFixturePalette(ReadFile(dir / "CLIP.PAL"));
    // Removed so that the second type has to write the file itself.
    std::filesystem::remove(dir / "CLIP.PAL");
  }
}

TEST(PaletteFromClipboard, BmpWithoutTableOrInvalid) {
  TempDir dir;
  fixture::Bmp truecolour;
  truecolour.bitCount = 24, truecolour.colours = {};
  WriteFile(dir / "true.bmp", truecolour.Bytes());
  WriteFile(dir / "bad.bmp", "BM but nothing more");
  {
    Offer offer("image/bmp", dir / "true.bmp");
    EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoPalette);
  }
  {
    Offer offer("image/bmp", dir / "bad.bmp");
    EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoClipboardBitmap);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "CLIP.PAL"));
}

TEST(PaletteFromClipboard, APngGivesItsPlteOrNoPalette) {
  TempDir dir;
  Pillow(
      "p = Image.new('P', (4, 4))\n"
      "p.putpalette([9, 8, 7, 100, 110, 120, 255, 0, 1])\n"
      "p.save(d + '/indexed.png')\n"
      "Image.new('RGB', (4, 4), (5, 6, 7)).save(d + '/true.png')\n",
      dir);
  {
    Offer offer("image/png", dir / "indexed.png");
    ASSERT_EQ(PaletteFromClipboard(dir / "CLIP"), 0);
    // The size is 24 bytes of header and 256 entries of 4 bytes. The palette set above is (9, 8,
    // 7), (100, 110, 120), (255, 0, 1), so entry 1 has green 110 and entry 2 has blue 1.
    std::string file = ReadFile(dir / "CLIP.PAL");
    ASSERT_EQ(file.size(), 1048u);
    EXPECT_EQ(EntryAt(file, 0).peRed, 9);
    EXPECT_EQ(EntryAt(file, 1).peGreen, 110);
    EXPECT_EQ(EntryAt(file, 2).peBlue, 1);
  }
  std::filesystem::remove(dir / "CLIP.PAL");
  {
    Offer offer("image/png", dir / "true.png");
    EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoPalette);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "CLIP.PAL"));
  // A true-colour PNG may carry a suggested palette, and gives it.
  fixture::Png suggested;
  suggested.colourType = 2;
  WriteFile(dir / "suggested.png", suggested.Bytes());
  {
    Offer offer("image/png", dir / "suggested.png");
    ASSERT_EQ(PaletteFromClipboard(dir / "CLIP"), 0);
    std::string file = ReadFile(dir / "CLIP.PAL");
    EXPECT_EQ(EntryAt(file, 1).peBlue, 6);
    EXPECT_EQ(EntryAt(file, 2).peRed, 0);
  }
}

// A damaged PNG is no bitmap, as a decoder that reads it whole finds.
TEST(PaletteFromClipboard, ADamagedPngIsNoBitmap) {
  TempDir dir;
  fixture::Png wrongSum, cut;
  wrongSum.badChecksum = "PLTE";
  cut.stored = [](std::string& z) { z.resize(z.size() / 2); };
  WriteFile(dir / "sum.png", wrongSum.Bytes());
  WriteFile(dir / "cut.png", cut.Bytes());
  WriteFile(dir / "good.png", fixture::Png{}.Bytes());
  for (const char* name : {"sum.png", "cut.png"}) {
    Offer offer("image/png", dir / name);
    EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoClipboardBitmap) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "CLIP.PAL"));
  // The undamaged fixture is accepted, so the refusals above come from the damage. It runs last
  // because it writes the CLIP.PAL that must not exist before.
  Offer offer("image/png", dir / "good.png");
  EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), 0);
}

TEST(PaletteFromClipboard, AnOutputFolderThatDoesNotExistGivesTheOpensCode) {
  TempDir dir;
  WriteFile(dir / "pic.bmp", fixture::Bmp{}.Bytes());
  Offer offer("image/bmp", dir / "pic.bmp");
  // The bitmap on offer is a good one, so the failure comes from the output path.
  EXPECT_EQ(PaletteFromClipboard(dir / "none/CLIP"), ResultCode(MMIOERR_CANNOTOPEN));
}

}  // namespace
