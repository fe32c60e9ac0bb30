// The bitmap-file reader on arbitrary bytes: header kinds, colour tables,
// compressions, validation. Every input either is refused with
// EInvalidGraphic or gives a bitmap that keeps the reader's promises, and
// the palette and bitmap objects made from it go away without a trace. The
// same bytes read as a file is read (headers first, rows when the image is
// asked for) give the same outcome as when decoded whole (the clipboard's way).
#include <algorithm>
#include <cstring>

#include "fuzz_input.h"
#include "gdi16/gdi16.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/sysutils.h"

using namespace vcl16;

namespace {

// As TBitmap::LoadFromFile reads a file, with a small first read so that the
// rows are often left to the reader.
vcl16::DecodedBitmap DecodeAsFile(const std::uint8_t* data, std::size_t size) {
  std::size_t head = std::min<std::size_t>(size, 64);
  std::size_t need = vcl16::BytesToDecode(data, head, size);
  if (need > head) head = std::min(need, size);
  return vcl16::DecodeBitmapFile(data, head, size, [data, size](std::size_t offset, std::size_t length) {
    FUZZ_CHECK(offset <= size && length <= size - offset, "reads %zu at %zu of %zu", length, offset, size);
    return std::vector<BYTE>(data + offset, data + offset + length);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t live = gdi16::LiveObjects();
  vcl16::DecodedBitmap decoded, asFile;
  bool valid = true, validAsFile = true;
  try {
    decoded = vcl16::DecodeBitmapFile(data, size);
  } catch (const EInvalidGraphic&) {
    valid = false;
  }
  try {
    asFile = DecodeAsFile(data, size);
  } catch (const EInvalidGraphic&) {
    validAsFile = false;
  }
  FUZZ_CHECK(valid == validAsFile, "valid whole: %d, valid as a file: %d", valid, validAsFile);
  if (!valid) return 0;
  {
    HBITMAP16 b = gdi16::CreateBitmap(std::move(asFile.dib));
    FUZZ_CHECK(b != 0, "no bitmap from a valid file");
    const gdi16::Dib* image = gdi16::BitmapImage(b);
    FUZZ_CHECK(image && std::memcmp(&image->header, &decoded.dib.header, sizeof image->header) == 0 &&
                   image->colors.size() == decoded.dib.colors.size() && image->bits == decoded.dib.bits,
               "the file's way gives another bitmap");
    DeleteObject(b);
  }
  const BITMAPINFOHEADER& h = decoded.dib.header;
  const gdi16::Dib& dib = decoded.dib;
  FUZZ_CHECK(h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS, "compression %u", h.biCompression);
  FUZZ_CHECK(h.biWidth > 0 && h.biHeight != 0, "size %d x %d", h.biWidth, h.biHeight);
  const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  const std::int64_t pixelBytes = DibRowBytes(h.biWidth, h.biBitCount) * rows;
  FUZZ_CHECK(std::int64_t(dib.bits.size()) == pixelBytes, "%zu bits for %lld", dib.bits.size(),
             (long long)pixelBytes);
  FUZZ_CHECK(h.biSizeImage == DWORD(pixelBytes), "biSizeImage %u", h.biSizeImage);
  FUZZ_CHECK(dib.colors.size() == h.biClrUsed, "%zu colours, biClrUsed %u", dib.colors.size(), h.biClrUsed);
  // An OS/2 1.x table has exactly one entry per pixel value; a declared count
  // may go past that, up to what a 16-bit entry count holds.
  if (decoded.kind == vcl16::BitmapHeader::Os2Core)
    FUZZ_CHECK(dib.colors.size() <= (h.biBitCount <= 8 ? std::size_t(1) << h.biBitCount : 0),
               "%zu colours at %d bits", dib.colors.size(), h.biBitCount);
  FUZZ_CHECK(dib.colors.size() <= 0xFFFF, "%zu colours", dib.colors.size());
  // The colour table lies inside the file.
  FUZZ_CHECK(dib.colors.size() * 3 <= size, "%zu colours from %zu bytes", dib.colors.size(), size);

  std::vector<PALETTEENTRY> table = vcl16::TableEntries(dib);
  FUZZ_CHECK(table.size() == dib.colors.size(), "table of %zu", table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    FUZZ_CHECK(table[i].peRed == dib.colors[i].rgbRed && table[i].peGreen == dib.colors[i].rgbGreen &&
                   table[i].peBlue == dib.colors[i].rgbBlue && table[i].peFlags == 0,
               "entry %zu", i);
  std::vector<PALETTEENTRY> palette = vcl16::FilePalette(decoded);
  FUZZ_CHECK(palette.empty() || palette.size() == table.size(), "palette of %zu", palette.size());
  if (decoded.kind != vcl16::BitmapHeader::Os2Core)
    FUZZ_CHECK(palette.empty() || palette.size() > 2, "palette of %zu", palette.size());

  // What the image object does with it: the palette file takes 256 entries.
  if (HPALETTE p = gdi16::CreatePaletteOf(palette)) {
    PALETTEENTRY entries[256] = {};
    UINT got = GetPaletteEntries(p, 0, 256, entries);
    FUZZ_CHECK(got == std::min<std::size_t>(palette.size(), 256), "%u entries of %zu", got, palette.size());
    FUZZ_CHECK(DeleteObject(p), "palette not deleted");
  }
  if (HBITMAP16 b = gdi16::CreateBitmap(std::move(decoded.dib))) {
    FUZZ_CHECK(gdi16::BitmapImage(b) != nullptr, "bitmap without image");
    FUZZ_CHECK(DeleteObject(b), "bitmap not deleted");
  }
  FUZZ_CHECK(gdi16::LiveObjects() == live, "%zu GDI objects left", gdi16::LiveObjects() - live);
  return 0;
}
