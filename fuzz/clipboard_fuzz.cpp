// The clipboard image path of the palette tool, from the bytes a clipboard
// owner hands over to the palette file: image/bmp read as a bitmap file,
// image/png decoded by the Qt module and its PLTE chunk read, then
// PaletteFromClipboard as huekeep runs it. The first byte says what is
// offered: 0 image/bmp, 1 image/png, 2 both (a 16-bit length of the bmp part
// first), 3 nothing. Every input ends in success with a whole palette file,
// "no palette" or "no bitmap", with no file left behind otherwise and no
// palette or bitmap object left alive.
#include <unistd.h>

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "gdi16/gdi16.h"
#include "palette.h"
#include "vcl16/clipbrd.h"
#include "vcl16/gui.h"

using namespace vcl16;

extern "C" vcl16::Gui* vcl16_gui();  // the Qt module's entry, linked in here

namespace {

// Bytes for the run time, allocated as the module allocates them.
vcl16::GuiBytes Give(const std::string& bytes) {
  if (bytes.empty()) return {};
  auto* data = static_cast<unsigned char*>(std::malloc(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return {data, bytes.size()};
}

// The run time's Qt module with the clipboard's offer replaced by the input.
class FuzzGui final : public vcl16::Gui {
 public:
  explicit FuzzGui(vcl16::Gui* qt) : qt_(qt) {}
  bool Connect(char*, std::size_t) override { return true; }
  void ReadClipboard(vcl16::GuiBytes* bmp, vcl16::GuiBytes* png) override {
    *bmp = Give(offerBmp);
    *png = Give(offerPng);
  }
  bool DecodePng(const unsigned char* png, std::size_t size, int* width, int* height,
                 vcl16::GuiBytes* bgrx) override {
    return qt_->DecodePng(png, size, width, height, bgrx);
  }
  void WriteLine(const char*, const char*) override {}
  void Finish(const char*, int) override {}
  void ShowFailure(const char*, const char*) override {}
  void Shutdown() override {}
  std::string offerBmp, offerPng;

 private:
  vcl16::Gui* qt_;
};

FuzzGui* gui = nullptr;
std::string dir;

std::string AsString(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's image readers warn about every broken PNG; millions of lines help no one.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  vcl16::Gui* qt = vcl16_gui();
  char why[256] = "";
  if (!qt->Connect(why, sizeof why)) {
    std::fprintf(stderr, "clipboard_fuzz: %s\n", why);
    std::exit(2);
  }
  gui = new FuzzGui(qt);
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
  switch (in.Byte() % 4) {
    case 0: gui->offerBmp = AsString(in.Rest()); break;
    case 1: gui->offerPng = AsString(in.Rest()); break;
    case 2:
      gui->offerBmp = AsString(in.Take(in.U16()));
      gui->offerPng = AsString(in.Rest());
      break;
    default: break;
  }
  const std::string name = dir + "/CLIP";
  const std::string file = dir + "/CLIP.PAL";
  ResultCode result = PaletteFromClipboard(name);
  FUZZ_CHECK(result == 0 || result == kNoPalette || result == kNoClipboardBitmap, "result %d", result);
  if (result == 0) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    FUZZ_CHECK(bytes.size() == 1048, "palette file of %zu bytes", bytes.size());
    FUZZ_CHECK(bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "PAL data") == 0, "RIFF header");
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
