// The clipboard image path of the palette tool, from the bytes a clipboard
// owner hands over to the palette file: image/bmp read as a bitmap file,
// image/png checked whole (checksums, its image data inflated), then
// PaletteFromClipboard as huekeep runs it. The first byte says what is
// offered: 0 image/bmp, 1 image/png, 2 both (a 16-bit length of the bmp part
// first), 3 nothing, 4 image/png with every chunk's checksum made right (so
// that mutations reach the image data). Every input ends in success with a whole palette file,
// "no palette" or "no bitmap", with no file left behind otherwise and no
// palette or bitmap object left alive.
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "gdi16/gdi16.h"
#include "palette.h"
#include "vcl16/clipbrd.h"
#include "vcl16/gui.h"
#include "vcl16/png_palette.h"

using namespace vcl16;

namespace {

// Bytes for the run time, allocated as the module allocates them.
vcl16::GuiBytes Give(const std::string& bytes) {
  if (bytes.empty()) return {};
  auto* data = static_cast<unsigned char*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return {data, bytes.size()};
}

// The run time's Qt module, replaced: the clipboard offers the input.
class FuzzGui final : public vcl16::Gui {
 public:
  bool Connect(char*, std::size_t) override { return true; }
  bool ReadClipboard(vcl16::GuiBytes* bmp, vcl16::GuiBytes* png) override {
    *bmp = Give(offerBmp);
    *png = Give(offerPng);
    return true;
  }
  void WriteLine(const char*, const char*) override {}
  void Finish(const char*, int) override {}
  void ShowFailure(const char*, const char*) override {}
  void Shutdown() override {}
  std::string offerBmp, offerPng;
};

FuzzGui* gui = nullptr;
std::string dir;

std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The PNG with the checksum of every whole chunk after the signature set right.
std::string WithChecksums(std::string png) {
  for (std::size_t at = 8; png.size() >= at + 12;) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data()) + at;
    const std::size_t length = std::size_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (length > png.size() - at - 12) break;
    const std::uint32_t crc = crc32(0, p + 4, uInt(4 + length));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = char(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return png;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gui = new FuzzGui;
  vcl16::UseGui(gui);
  char pattern[] = "/tmp/clipboard_fuzz.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  dir = pattern;
  std::atexit([] { std::filesystem::remove_all(dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  gui->offerBmp.clear(), gui->offerPng.clear();
  switch (in.Byte() % 5) {
    case 0:
      gui->offerBmp = AsString(in.Rest());
      break;
    case 1:
      gui->offerPng = AsString(in.Rest());
      break;
    case 2:
      gui->offerBmp = AsString(in.Take(in.U16()));
      gui->offerPng = AsString(in.Rest());
      break;
    case 4:
      gui->offerPng = WithChecksums(AsString(in.Rest()));
      break;
    default:
      break;
  }
  const std::string name = dir + "/CLIP";
  const std::string file = dir + "/CLIP.PAL";
  ResultCode result = PaletteFromClipboard(name);
  FUZZ_CHECK(result == 0 || result == kNoPalette || result == kNoClipboardBitmap, "result %d",
             result);
  // A PNG alone is a bitmap as its reader says, and its PLTE is the palette.
  std::optional<vcl16::PngImage> png;
  if (vcl16::Result<vcl16::PngImage> read = vcl16::ReadPng(gui->offerPng); read.ok())
    png = read.value();
  if (gui->offerBmp.empty() && png) {
    FUZZ_CHECK(result == (png->palette.empty() ? kNoPalette : 0), "result %d for a PNG", result);
  } else if (gui->offerBmp.empty()) {
    FUZZ_CHECK(result == kNoClipboardBitmap, "result %d for no PNG", result);
  }
  if (result == 0) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    FUZZ_CHECK(bytes.size() == 1048, "palette file of %zu bytes", bytes.size());
    FUZZ_CHECK(bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "PAL data") == 0,
               "RIFF header");
    if (png)
      for (std::size_t i = 0; i < png->palette.size(); ++i)
        FUZZ_CHECK(std::memcmp(bytes.data() + 24 + 4 * i, &png->palette[i], 4) == 0, "entry %zu",
                   i);
    std::filesystem::remove(file);
  }
  auto left = std::distance(std::filesystem::directory_iterator(dir), {});
  FUZZ_CHECK(left == 0, "%ld files left in %s", long(left), dir.c_str());
  // The clipboard keeps what it read until the next look; an empty look
  // releases it, and then nothing may be left.
  gui->offerBmp.clear(), gui->offerPng.clear();
  OpenClipboard(0);
  CloseClipboard();
  FUZZ_CHECK(gdi16::LiveObjects() == 0, "%zu GDI objects left", gdi16::LiveObjects());
  return 0;
}
