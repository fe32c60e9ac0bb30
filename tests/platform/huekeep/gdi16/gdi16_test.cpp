/*
 * Checks gdi16 palette and bitmap handles from creation to deletion: entries go in through
 * CreatePaletteOf, come back through GetPaletteEntries, and DeleteObject ends the handle. Both
 * kinds share that delete call and one live count, so the last test passes each kind where the
 * other belongs and expects a refusal. Entry values follow from their index, which makes a
 * misplaced entry visible.
 */
#include "gdi16/gdi16.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Colours wrap at 256 while flags cycle by 3, so entry 256 has the colours of entry 0 (0, 1, 2)
// but flag 1 instead of 0.
HPALETTE Palette(int n) {
  std::vector<PALETTEENTRY> entries;
  for (int i = 0; i < n; ++i)
    entries.push_back(PALETTEENTRY{BYTE(i), BYTE(i + 1), BYTE(i + 2), BYTE(i % 3)});
  return gdi16::CreatePaletteOf(entries);
}

TEST(GetPaletteEntries, CopiesTheRangeThePaletteHas) {
  HPALETTE palette = Palette(10);
  ASSERT_NE(palette, 0);
  struct Case {
    UINT start, count, copied;
  } cases[] = {{0, 256, 10}, {0, 4, 4}, {8, 5, 2}, {10, 1, 0}, {300, 1, 0}};
  for (const Case& c : cases) {
    // The 0xEE fill shows how far the call wrote: start 8, count 5 on ten entries copies 2, so
    // out[2] must still be 0xEE.
    std::vector<PALETTEENTRY> out(c.count, PALETTEENTRY{0xEE, 0xEE, 0xEE, 0xEE});
    ASSERT_EQ(GetPaletteEntries(palette, c.start, c.count, out.data()), c.copied)
        << c.start << "+" << c.count;
    for (UINT i = 0; i < c.copied; ++i) {
      EXPECT_EQ(out[i].peRed, c.start + i);
      EXPECT_EQ(out[i].peFlags, (c.start + i) % 3);  // flags are kept as given
    }
    if (c.copied < c.count) {
      EXPECT_EQ(out[c.copied].peRed, 0xEE) << "wrote past what it copied";
    }
  }
  EXPECT_TRUE(DeleteObject(palette));
  PALETTEENTRY one{};
  EXPECT_EQ(GetPaletteEntries(palette, 0, 1, &one), 0u);
  EXPECT_FALSE(DeleteObject(palette));
}

TEST(CopyPalette, GivesAPaletteOfItsOwnWithTheSameEntries) {
  HPALETTE palette = Palette(300);
  HPALETTE copy = gdi16::CopyPalette(palette);
  ASSERT_NE(copy, 0);
  EXPECT_NE(copy, palette);
  // The source goes first, so the reads below succeed only if the copy holds its own entries.
  EXPECT_TRUE(DeleteObject(palette));
  std::vector<PALETTEENTRY> entries(400);
  ASSERT_EQ(GetPaletteEntries(copy, 0, 400, entries.data()), 300u);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(entries[i].peRed, BYTE(i)) << i;
    ASSERT_EQ(entries[i].peBlue, BYTE(i + 2)) << i;
    ASSERT_EQ(entries[i].peFlags, i % 3) << i;
  }
  EXPECT_TRUE(DeleteObject(copy));
}

TEST(GdiObjects, HandlesAreOfOneKindAndNoneIsZero) {
  EXPECT_EQ(gdi16::CreatePaletteOf({}), 0);
  EXPECT_EQ(gdi16::CreatePaletteOf(std::vector<PALETTEENTRY>(0x10000)), 0)
      << "more than a palette holds";
  gdi16::Dib dib;
  EXPECT_EQ(gdi16::CreateBitmap(dib), 0) << "an empty image is no bitmap";
  dib.header.biWidth = 3, dib.header.biHeight = 1;
  HBITMAP16 bitmap = gdi16::CreateBitmap(dib);
  HPALETTE palette = Palette(3);
  ASSERT_NE(bitmap, 0);
  ASSERT_NE(palette, bitmap);
  ASSERT_NE(gdi16::BitmapImage(bitmap), nullptr);
  EXPECT_EQ(gdi16::BitmapImage(bitmap)->header.biWidth, 3);
  EXPECT_EQ(gdi16::BitmapImage(palette), nullptr);
  EXPECT_EQ(gdi16::CopyPalette(bitmap), 0);
  PALETTEENTRY one{};
  EXPECT_EQ(GetPaletteEntries(bitmap, 0, 1, &one), 0u);
  // Compared as a difference, so objects created elsewhere don't matter.
  std::size_t live = gdi16::LiveObjects();
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_EQ(gdi16::LiveObjects(), live - 2);
}

}  // namespace
