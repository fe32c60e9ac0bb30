// Checks of palette files, shared by the in-process tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bmp_fixture.h"
#include "win/win16.h"

namespace checks {

inline DWORD Le32(const std::string& s, std::size_t at) {
  return DWORD(BYTE(s[at])) | DWORD(BYTE(s[at + 1])) << 8 | DWORD(BYTE(s[at + 2])) << 16 |
         DWORD(BYTE(s[at + 3])) << 24;
}

inline PALETTEENTRY EntryAt(const std::string& file, int i) {
  const char* e = file.data() + 24 + 4 * i;
  return PALETTEENTRY{BYTE(e[0]), BYTE(e[1]), BYTE(e[2]), BYTE(e[3])};
}

// The fixed part of every palette file, field by field.
inline void ExpectPaletteFileHeader(const std::string& file) {
  ASSERT_EQ(file.size(), 1048u) << "file size";
  EXPECT_EQ(file.substr(0, 4), "RIFF") << "RIFF identifier";
  EXPECT_EQ(Le32(file, 4), 1040u) << "RIFF size";
  EXPECT_EQ(file.substr(8, 4), "PAL ") << "form type";
  EXPECT_EQ(file.substr(12, 4), "data") << "data identifier";
  EXPECT_EQ(Le32(file, 16), 1028u) << "data size";
  EXPECT_EQ(Le32(file, 20), 0x01000300u) << "palVersion 0x0300, palNumEntries 256";
}

// A palette file holding the fixture's 256-colour table, flags 0.
inline void ExpectFixturePalette(const std::string& file) {
  ExpectPaletteFileHeader(file);
  if (file.size() != 1048) return;
  for (int i = 0; i < 256; ++i) {
    RGBQUAD want = fixture::Colour(i);
    PALETTEENTRY e = EntryAt(file, i);
    ASSERT_TRUE(e.peRed == want.rgbRed && e.peGreen == want.rgbGreen && e.peBlue == want.rgbBlue &&
                e.peFlags == 0)
        << "entry " << i;
  }
}

}  // namespace checks
