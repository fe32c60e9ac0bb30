// The bitmap-file reader on arbitrary bytes: header kinds, colour tables,
// compressions, validation. Every input either is refused with an
// InvalidGraphic failure or gives a bitmap that keeps the reader's promises, and
// the palette and bitmap objects made from it go away without a trace. The
// same bytes read as a file is read (the headers first, the rest in pieces
// only for compressed pixels) give the same outcome, to the failure's words,
// as when read whole (the clipboard's way).
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "gdi16/gdi16.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/sysutils.h"

using namespace vcl16;

namespace {

// As TBitmap::LoadFromFile reads a file, with a small first read so that the
// rows are often beyond it, and the rest in pieces of 1 to 7 bytes, so that
// compressed pixels' codes are split at every place.
Result<DecodedBitmap> DecodeAsFile(const std::uint8_t* data, std::size_t size) {
  std::size_t head = std::min<std::size_t>(size, 64);
  vcl16::ReadPlan plan = vcl16::PlanRead(data, head, size);
  if (plan.atOnce > head) head = std::min(plan.atOnce, size);
  return vcl16::DecodeBitmapFile(
      data, head, size,
      [&](std::size_t offset, BYTE* buffer, std::size_t length) -> Result<std::size_t> {
        // Only compressed pixels are read past the first bytes, and only
        // from the pixel offset on.
        FUZZ_CHECK(plan.walked > 0 && offset >= size - plan.walked,
                   "reads %zu at %zu, %zu bytes walked", length, offset, plan.walked);
        FUZZ_CHECK(offset <= size && length <= size - offset, "reads %zu at %zu of %zu", length,
                   offset, size);
        std::size_t n = std::min(length, offset % 7 + 1);
        std::memcpy(buffer, data + offset, n);
        return n;
      });
}

std::string Verdict(const Result<DecodedBitmap>& result, DecodedBitmap& decoded) {
  if (!result.ok()) {
    FUZZ_CHECK(result.failure().kind == Failure::Kind::InvalidGraphic, "a failure of another kind");
    return result.failure().text;
  }
  decoded = result.value();
  return "";
}

bool SameEntries(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t live = gdi16::LiveObjects();
  vcl16::DecodedBitmap decoded, asFile;
  const std::string whole = Verdict(vcl16::DecodeBitmapFile(data, size), decoded);
  const std::string file = Verdict(DecodeAsFile(data, size), asFile);
  FUZZ_CHECK(whole == file, "read whole: \"%s\", read as a file: \"%s\"", whole.c_str(),
             file.c_str());
  if (!whole.empty()) return 0;
  FUZZ_CHECK(std::memcmp(&asFile.dib.header, &decoded.dib.header, sizeof asFile.dib.header) == 0 &&
                 asFile.dib.masks == decoded.dib.masks && asFile.kind == decoded.kind &&
                 SameEntries(asFile.colors, decoded.colors),
             "the file's way gives another bitmap");

  const BITMAPINFOHEADER& h = decoded.dib.header;
  const DWORD c = h.biCompression;
  FUZZ_CHECK(c == BI_RGB || c == BI_RLE8 || c == BI_RLE4 || c == BI_BITFIELDS, "compression %u", c);
  FUZZ_CHECK(h.biWidth > 0 && h.biHeight != 0, "size %d x %d", h.biWidth, h.biHeight);
  // What the pixels claim stays within the bound, and uncompressed rows are
  // all in the file.
  const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  const std::int64_t pixelBytes = DibRowBytes(h.biWidth, h.biBitCount) * rows;
  FUZZ_CHECK(pixelBytes <= std::int64_t(vcl16::kMaxPixelBytes), "%lld pixel bytes",
             (long long)pixelBytes);
  if (c == BI_RGB || c == BI_BITFIELDS) {
    const std::uint32_t offBits = Get32(data + 10);
    FUZZ_CHECK(offBits <= size && std::int64_t(size - offBits) >= pixelBytes,
               "%lld pixel bytes at %u of %zu", (long long)pixelBytes, offBits, size);
  }
  const std::vector<PALETTEENTRY>& colors = decoded.colors;
  FUZZ_CHECK(colors.size() == h.biClrUsed, "%zu colours, biClrUsed %u", colors.size(), h.biClrUsed);
  // An OS/2 1.x table has exactly one entry per pixel value; a declared count
  // may go past that, up to what a 16-bit entry count holds.
  if (decoded.kind == vcl16::BitmapHeader::Os2Core)
    FUZZ_CHECK(colors.size() <= (h.biBitCount <= 8 ? std::size_t(1) << h.biBitCount : 0),
               "%zu colours at %d bits", colors.size(), h.biBitCount);
  FUZZ_CHECK(colors.size() <= 0xFFFF, "%zu colours", colors.size());
  // The colour table lies inside the file.
  FUZZ_CHECK(colors.size() * 3 <= size, "%zu colours from %zu bytes", colors.size(), size);
  for (std::size_t i = 0; i < colors.size(); ++i)
    FUZZ_CHECK(colors[i].peFlags == 0, "entry %zu has flags", i);
  const bool palette = vcl16::HasFilePalette(decoded);
  FUZZ_CHECK(!palette || !colors.empty(), "a palette of no colours");
  if (decoded.kind != vcl16::BitmapHeader::Os2Core)
    FUZZ_CHECK(!palette || colors.size() > 2, "a palette of %zu", colors.size());

  // What the image object does with it: the palette file takes 256 entries.
  if (HPALETTE p = gdi16::CreatePaletteOf(colors)) {
    PALETTEENTRY entries[256] = {};
    UINT got = GetPaletteEntries(p, 0, 256, entries);
    FUZZ_CHECK(got == std::min<std::size_t>(colors.size(), 256), "%u entries of %zu", got,
               colors.size());
    FUZZ_CHECK(got == 0 || std::memcmp(entries, colors.data(), got * sizeof entries[0]) == 0,
               "other entries");
    FUZZ_CHECK(DeleteObject(p), "palette not deleted");
  }
  HBITMAP16 b = gdi16::CreateBitmap(decoded.dib);
  FUZZ_CHECK(b != 0, "no bitmap from a valid file");
  const gdi16::Dib* image = gdi16::BitmapImage(b);
  FUZZ_CHECK(image && std::memcmp(&image->header, &h, sizeof h) == 0,
             "the bitmap holds another header");
  FUZZ_CHECK(DeleteObject(b), "bitmap not deleted");
  FUZZ_CHECK(gdi16::LiveObjects() == live, "%zu GDI objects left", gdi16::LiveObjects() - live);
  return 0;
}
