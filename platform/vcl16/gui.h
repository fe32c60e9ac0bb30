// The Qt-backed half of the run time: clipboard reading, the text window and
// the failure box. It lives in a module of its own (libvcl16gui.so) that is
// loaded with dlopen only when a run needs one of them, so that a run that
// needs none never pays for loading Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl16 {

struct ClipboardOffer {
  std::string bmp;  // the image/bmp data (or an alias's), empty when not offered
  std::string png;  // the image/png data, empty when not offered
};

// 32-bit pixels, rows top-down, bytes blue, green, red, unused.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;
};

class Gui {
 public:
  virtual ~Gui() = default;
  // Connects to the X display; false when there is none to reach.
  virtual bool Connect(std::string& why) = 0;
  virtual ClipboardOffer ReadClipboard() = 0;
  virtual bool DecodePng(const std::string& png, RgbImage& image) = 0;
  // The first line creates and shows the window, titled `title`.
  virtual void WriteLine(const std::string& line, const std::string& title) = 0;
  // Retitles the window and dispatches events until the user closes it.
  virtual void Finish(const std::string& inactiveTitle) = 0;
  virtual void ShowFailure(const std::string& title, const std::string& text) = 0;
  // Closes the window and the connection before the process ends; Qt must not
  // be torn down by exit handlers.
  virtual void Shutdown() = 0;
};

// The connected module, or null when there is no display (no DISPLAY or
// WAYLAND_DISPLAY, or none that answers) or the module cannot be loaded; in
// the last two cases a line on standard error says why. Decided once per run.
Gui* ConnectedGui();
// The module if an earlier ConnectedGui() connected it; never loads it.
Gui* LoadedGui();
// Makes `gui` the connected module instead of loading one, for fuzzing and
// tests that feed the run time their own clipboard; null means no display.
void UseGui(Gui* gui);

// The module's entry point.
using GuiEntry = Gui* (*)();
constexpr const char* kGuiModule = "libvcl16gui.so";
constexpr const char* kGuiEntry = "vcl16_gui";

// Where the module is looked for: beside the program file, then in
// ../lib/huekeep relative to it (the installed layout).
std::vector<std::string> GuiModuleCandidates(const std::string& programPath);

// The program file's full path, from /proc/self/exe.
std::string ProgramPath();

}  // namespace vcl16
