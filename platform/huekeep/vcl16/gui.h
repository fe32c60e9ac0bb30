// The Qt-backed half of the run time: clipboard reading, the text window and
// the failure box. It lives in a module of its own (libvcl16gui.so) that is
// loaded with dlopen only when a run needs one of them, so that a run that
// needs none never pays for loading Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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
  // The image/bmp (or alias) data the CLIPBOARD owner offers, or else its
  // image/png data (read only when no bitmap type gave any); empty where it
  // offers none. The whole read is bounded (30 s). False when the display
  // went away meanwhile: there is none to use from then on.
  virtual bool ReadClipboard(GuiBytes* bmp, GuiBytes* png) = 0;
  // The first line makes the window, titled `title`; Finish shows it.
  virtual void WriteLine(const char* line, const char* title) = 0;
  // Shows the window with all the lines, titled `inactiveTitle`, and
  // dispatches events until it is closed or destroyed. If the display cannot
  // be used or is lost meanwhile, the process ends at once with `status`, the
  // run's own, after a line on standard error that says so; lines that were
  // not yet on the screen go to standard output.
  virtual void Finish(const char* inactiveTitle, int status) = 0;
  virtual void ShowFailure(const char* title, const char* text) = 0;
  // Closes the window and the connection before the process ends; Qt must not
  // be torn down by exit handlers.
  virtual void Shutdown() = 0;

 protected:
  ~Gui() = default;
};

// Bytes taken over from the module, read where they lie and freed with this:
// a bitmap of hundreds of MiB is held once, not copied.
class TakenBytes {
 public:
  explicit TakenBytes(GuiBytes& bytes) : bytes_(bytes) { bytes = {}; }
  ~TakenBytes();
  TakenBytes(const TakenBytes&) = delete;
  TakenBytes& operator=(const TakenBytes&) = delete;
  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes_.data), bytes_.size};
  }

 private:
  GuiBytes bytes_;
};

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
