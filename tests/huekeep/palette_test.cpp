// The palette sources, the name rule and the palette file, in-process and
// headless (the clipboard has its own test, on a private X server).
#include "palette.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "bmp_fixture.h"
#include "file_size_limit.h"
#include "gdi16/gdi16.h"
#include "harness.h"
#include "main_routine.h"
#include "palette_checks.h"
#include "vcl16/sysutils.h"
#include "win/mmsystem.h"

using namespace vcl16;

namespace {

using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;
using namespace checks;
namespace fs = std::filesystem;

// Sorted, because directory iteration has no defined order and the tests compare the whole list.
std::vector<std::string> Files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The extension starts at the last dot after the last backslash, colon or slash; .PAL takes its
// place, or is added where there is no such dot. In C:\ART.V2\PIC the dot belongs to the folder,
// so PIC keeps its letters and gets .PAL. In .hidden nothing stands before the dot, and a
// 300-letter name must not be cut.
TEST(PaletteFileName, FollowsTheRuleWithSlashAsASeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"PIC.BMP", "PIC.PAL"},
      {"pic.bmp", "pic.PAL"},
      {"C:\\ART\\PIC.BMP", "C:\\ART\\PIC.PAL"},
      {"PIC", "PIC.PAL"},
      {"PIC.", "PIC.PAL"},
      {"C:\\ART.V2\\PIC", "C:\\ART.V2\\PIC.PAL"},
      {"C:\\BMP.BMP\\PIC.BMP", "C:\\BMP.BMP\\PIC.PAL"},
      {"A:PIC", "A:PIC.PAL"},
      {"ART.V2/PIC", "ART.V2/PIC.PAL"},
      {"/home/me/art.v2/pic.bmp", "/home/me/art.v2/pic.PAL"},
      {"./PIC", "./PIC.PAL"},
      {".hidden", ".PAL"},
      {"A.B.C", "A.B.PAL"},
      {"PIC.PAL", "PIC.PAL"},
      {std::string(300, 'n') + ".bmp", std::string(300, 'n') + ".PAL"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(PaletteFileName(name), expected) << name;
}

TEST(WritePaletteFile, WritesTheRiffBytesWithThePalettesOwnEntriesAndFlags) {
  struct Case {
    int entries;
  } cases[] = {{256}, {3}, {300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<PALETTEENTRY> entries;
    // The four parts follow different patterns, so swapped colours or dropped flags show: entry 5
    // is {5, 2, 250, 1}.
    for (int i = 0; i < c.entries; ++i)
      entries.push_back(PALETTEENTRY{BYTE(i), BYTE(i / 2), BYTE(255 - i % 256), BYTE(i % 2)});
    HPALETTE palette = gdi16::CreatePaletteOf(entries);
    TempDir dir;
    ASSERT_EQ(WritePaletteFile(dir / "OUT.PAL", palette), 0);
    DeleteObject(palette);
    std::string file = ReadFile(dir / "OUT.PAL");
    ExpectPaletteFileHeader(file);
    for (int i = 0; i < 256; ++i) {
      PALETTEENTRY e = EntryAt(file, i);
      // With 3 entries, 3 to 255 must read as zeros. With 300, entries 256 to 299 are not
      // compared; the file size in the header check, 24 + 4 * 256 = 1048, shows they were left
      // out.
      PALETTEENTRY want =
          i < c.entries ? entries[i] : PALETTEENTRY{0, 0, 0, 0};  // past the palette: zeros
      ASSERT_EQ(e.peRed, want.peRed) << "entry " << i << " red";
      ASSERT_EQ(e.peGreen, want.peGreen) << "entry " << i << " green";
      ASSERT_EQ(e.peBlue, want.peBlue) << "entry " << i << " blue";
      ASSERT_EQ(e.peFlags, want.peFlags) << "entry " << i << " flags";
    }
    EXPECT_EQ(Files(dir), std::vector<std::string>{"OUT.PAL"}) << "no temporary left";
  }
}

TEST(WritePaletteFile, AFailureLeavesTheOldFileAndNoTemporary) {
  HPALETTE palette = gdi16::CreatePaletteOf({PALETTEENTRY{1, 2, 3, 0}});
  TempDir dir;
  WriteFile(dir / "OUT.PAL", "the old palette file");
  {
    // A palette file needs 1048 bytes, so it cannot fit under 500. The block keeps the limit to
    // this one call.
    FileSizeLimit limit(500);  // the data reaches the disk only at the close, and fails there
    EXPECT_EQ(WritePaletteFile(dir / "OUT.PAL", palette), ResultCode(MMIOERR_CANNOTWRITE));
  }
  EXPECT_EQ(ReadFile(dir / "OUT.PAL"), "the old palette file");
  EXPECT_EQ(Files(dir), std::vector<std::string>{"OUT.PAL"});
  EXPECT_EQ(WritePaletteFile(dir / "none/OUT.PAL", palette), ResultCode(MMIOERR_CANNOTOPEN));
  DeleteObject(palette);
}

// Every name the file system takes works, up to its longest (255 bytes),
// whatever the temporary's name needs beside it.
TEST(WritePaletteFile, TheLongestNamesWork) {
  HPALETTE palette = gdi16::CreatePaletteOf({PALETTEENTRY{1, 2, 3, 0}});
  for (std::size_t length : {246, 250, 255}) {
    SCOPED_TRACE(length);
    TempDir dir;
    // The four characters of .PAL are part of the length: 255 means 251 letters and the extension,
    // which leaves no room to append even one character for a temporary name.
    const std::string name = std::string(length - 4, 'n') + ".PAL";
    EXPECT_EQ(WritePaletteFile(dir / name, palette), 0);
    ExpectPaletteFileHeader(ReadFile(dir / name));
    EXPECT_EQ(Files(dir), std::vector<std::string>{name});
  }
  DeleteObject(palette);
}

// What stands at the palette name is replaced by a new file, and only that
// name changes: a symlink's target and the palette's other hard links keep
// the old contents.
TEST(WritePaletteFile, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  HPALETTE palette = gdi16::CreatePaletteOf({PALETTEENTRY{1, 2, 3, 0}});
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symlink" : "hard link");
    TempDir dir;
    WriteFile(dir / "other", "another file");
    if (symbolic) {
      fs::create_symlink(dir / "other", dir / "OUT.PAL");
    } else {
      fs::create_hard_link(dir / "other", dir / "OUT.PAL");
    }
    ASSERT_EQ(WritePaletteFile(dir / "OUT.PAL", palette), 0);
    EXPECT_FALSE(fs::is_symlink(dir / "OUT.PAL"));
    ExpectPaletteFileHeader(ReadFile(dir / "OUT.PAL"));
    EXPECT_EQ(ReadFile(dir / "other"), "another file");
    // The hard link made the count 2, and replacing OUT.PAL takes it back to 1; a write in place
    // would have left it at 2. For the symlink the count was 1 throughout.
    EXPECT_EQ(fs::hard_link_count(dir / "other"), 1u);
  }
  DeleteObject(palette);
}

// A row with no bitmap has nothing written for it, so its argument can name a missing file, a
// folder or a device. A nonzero result also means the test folder must stay as it was.
struct SourceCase {
  const char* name;
  std::optional<std::string> bitmap;  // the file NAME holds, if any
  std::string argument;               // relative to the test folder
  ResultCode result;
};

TEST(PaletteFromBitmapFile, ResultsAndFiles) {
  // The 24-bit file has no colour table; the monochrome one has two colours and must still give
  // kNoPalette. Neither may end in the loading error.
  fixture::Bmp truecolour;
  truecolour.bitCount = 24, truecolour.colours = {};
  fixture::Bmp mono;
  mono.bitCount = 1, mono.colours = fixture::Ramp(2);
  const SourceCase cases[] = {
      {"256 colours", fixture::Bmp{}.Bytes(), "PIC.BMP", 0},
      {"lower-case name", fixture::Bmp{}.Bytes(), "pic.bmp", 0},
      {"24 bits, no table", truecolour.Bytes(), "TRUE.BMP", kNoPalette},
      {"monochrome", mono.Bytes(), "MONO.BMP", kNoPalette},
      {"no such file", std::nullopt, "NONE.BMP", kCannotLoadBitmap},
      {"a directory", std::nullopt, ".", kCannotLoadBitmap},
      {"a device", std::nullopt, "/dev/zero", kCannotLoadBitmap},
      {"the palette file would be the bitmap", fixture::Bmp{}.Bytes(), "SAME.PAL",
       kWouldReplaceBitmap},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string name = c.argument[0] == '/' ? c.argument : dir / c.argument;
    if (c.bitmap) WriteFile(name, *c.bitmap);
    // Taken after the bitmap is written and before the call, so a refused case is compared with
    // the exact state the call found.
    std::vector<std::string> before = Files(dir);
    std::size_t live = gdi16::LiveObjects();
    EXPECT_EQ(PaletteFromBitmapFile(name), c.result);
    EXPECT_EQ(gdi16::LiveObjects(), live) << "every object released";
    if (c.result != 0) {
      EXPECT_EQ(Files(dir), before) << "nothing written";
      if (c.bitmap) {
        EXPECT_EQ(ReadFile(name), *c.bitmap);
      }
      continue;
    }
    ExpectFixturePalette(ReadFile(PaletteFileName(name)));
  }
}

// Opening a FIFO to read normally blocks until a writer comes, and none comes here, so a plain
// open would hang the test.
TEST(PaletteFromBitmapFile, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "PIPE.BMP").c_str(), 0600), 0);
  EXPECT_EQ(PaletteFromBitmapFile(dir / "PIPE.BMP"), kCannotLoadBitmap);
}

// The old file is longer than a palette file: written over in place without truncation, it would
// keep 5000 bytes and fail the size check of 1048.
TEST(PaletteFromBitmapFile, ReplacesAnExistingPaletteFileWhole) {
  TempDir dir;
  WriteFile(dir / "PIC.BMP", fixture::Bmp{}.Bytes());
  WriteFile(dir / "PIC.PAL", std::string(5000, 'x'));
  ASSERT_EQ(PaletteFromBitmapFile(dir / "PIC.BMP"), 0);
  ExpectPaletteFileHeader(ReadFile(dir / "PIC.PAL"));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"PIC.BMP", "PIC.PAL"}));
}

// The two names differ, so comparing names would not find this; the check has to see that both
// lead to one file.
TEST(PaletteFromBitmapFile, AHardLinkToTheBitmapIsTheSameFile) {
  TempDir dir;
  WriteFile(dir / "PIC.BMP", fixture::Bmp{}.Bytes());
  fs::create_hard_link(dir / "PIC.BMP", dir / "PIC.PAL");
  EXPECT_EQ(PaletteFromBitmapFile(dir / "PIC.BMP"), kWouldReplaceBitmap);
  EXPECT_EQ(ReadFile(dir / "PIC.PAL"), fixture::Bmp{}.Bytes());
}

// The file can be opened and read, so the failure is not a result code but an exception that
// passes through to the caller. The old BAD.PAL shows that nothing is replaced before the bitmap
// has been decoded.
TEST(PaletteFromBitmapFile, AnInvalidBitmapIsLeftUncaughtAndTouchesNothing) {
  TempDir dir;
  WriteFile(dir / "BAD.BMP", "BM this is no bitmap");
  WriteFile(dir / "BAD.PAL", "old");
  EXPECT_THROW(PaletteFromBitmapFile(dir / "BAD.BMP"), EInvalidGraphic);
  EXPECT_EQ(ReadFile(dir / "BAD.PAL"), "old");
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"BAD.BMP", "BAD.PAL"}));
}

TEST(PaletteFromClipboard, WithoutADisplayThereIsNoBitmap) {
  // With neither variable set, no X or Wayland display is found by default. They are not put back,
  // so tests run later in this process have none either.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TempDir dir;
  EXPECT_EQ(PaletteFromClipboard(dir / "CLIP"), kNoClipboardBitmap);
  EXPECT_TRUE(Files(dir).empty());
}

TEST(MessageTable, EveryCodeHasItsTextAndOthersNone) {
  const std::pair<int, const char*> rows[] = {
      {1, "unspecified error"},
      {2, "device ID out of range"},
      {3, "driver failed enable"},
      {4, "device already allocated"},
      {5, "device handle is invalid"},
      {6, "no device driver present"},
      {7, "memory allocation error"},
      {8, "function isn't supported"},
      {9, "error value out of range"},
      {10, "invalid flag passed"},
      {11, "invalid parameter passed"},
      {257, "file not found"},
      {258, "out of memory"},
      {259, "cannot open"},
      {260, "cannot close"},
      {261, "cannot read"},
      {262, "cannot write"},
      {263, "cannot seek"},
      {264, "cannot expand file"},
      {265, "chunk not found"},
      {266, "file is unbuffered"},
      {-1, "Cannot allocate logical palette"},
      {-2, "Cannot create TImage"},
      {-3, "Cannot load bitmap from file"},
      {-4, "Cannot obtain palette from bitmap"},
      {-5, "Cannot create TClipboard"},
      {-6, "No bitmap image on clipboard"},
      {-7, "Palette file would replace the bitmap file"},
  };
  for (const auto& [code, text] : rows) {
    ASSERT_NE(MessageFor(ResultCode(code)), nullptr) << code;
    EXPECT_STREQ(MessageFor(ResultCode(code)), text) << code;
  }
  // These lie outside the three ranges with texts, 1 to 11, 257 to 266 and -7 to -1; 0 is success.
  // 1028 has the same low byte as 4, so a lookup by that byte alone would fail here.
  for (int code : {0, 12, 256, 267, -8, 1028})
    EXPECT_EQ(MessageFor(ResultCode(code)), nullptr) << code;
}

}  // namespace
