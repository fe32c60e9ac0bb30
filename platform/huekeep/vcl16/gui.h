// The Qt-backed half of the run time: clipboard reading, the text window and
// the failure box. It lives in a module of its own (libvcl16gui.so) that is
// loaded with dlopen only when a run needs one of them, so that a run that
// needs none never pays for loading Qt.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vcl16 {

// Bytes the module hands over, allocated with malloc; the receiver frees them.
struct GuiBytes {
  unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The module's interface uses plain C types only: huekeep carries its own
// copy of the C++ run time, the module uses the shared one with Qt.
class Gui {
 public:
  // Connects to the X display; false, with the reason in `why`, when there is
  // none to reach.
  virtual bool Connect(char* why, std::size_t whySize) = 0;
  // The image/bmp (or alias) and image/png data the CLIPBOARD owner offers;
  // empty where it offers none. False when the display went away meanwhile:
  // there is none to use from then on.
  virtual bool ReadClipboard(GuiBytes* bmp, GuiBytes* png) = 0;
  // The first line creates the window, titled `title`; Finish shows it.
  virtual void WriteLine(const char* line, const char* title) = 0;
  // Shows and retitles the window and dispatches events until the user
  // closes it. If the display is lost meanwhile, the process ends at once
  // with `status`, the run's own: what it had to say was already said.
  virtual void Finish(const char* inactiveTitle, int status) = 0;
  virtual void ShowFailure(const char* title, const char* text) = 0;
  // Closes the window and the connection before the process ends; Qt must not
  // be torn down by exit handlers.
  virtual void Shutdown() = 0;

 protected:
  ~Gui() = default;
};

// The bytes as a string; frees them.
std::string TakeBytes(GuiBytes& bytes);

// The connected module, or null when there is no display (no DISPLAY or
// WAYLAND_DISPLAY, or none that answers) or the module cannot be loaded; in
// the last two cases a line on standard error says why. Decided once per run.
Gui* ConnectedGui();
// The module if an earlier ConnectedGui() connected it, also after its
// display was lost; never loads it.
Gui* LoadedGui();
// The display went away: from now on ConnectedGui() gives none, and what
// would have gone to the display goes to standard output and error.
void LoseDisplay();
bool DisplayLost();
// Makes `gui` the connected module instead of loading one, for fuzzing and
// tests that feed the run time their own clipboard; null means no display.
void UseGui(Gui* gui);

// The module's entry point.
using GuiEntry = Gui* (*)();
constexpr const char* kGuiModule = "libvcl16gui.so";
constexpr const char* kGuiEntry = "vcl16_gui";

// Where the module is looked for: beside the program file, then in
// ../lib/<multiarch triplet>/huekeep relative to it (the installed layout,
// which the build tree shares).
std::vector<std::string> GuiModuleCandidates(const std::string& programPath);

// The program file's full path, from /proc/self/exe.
std::string ProgramPath();

}  // namespace vcl16
