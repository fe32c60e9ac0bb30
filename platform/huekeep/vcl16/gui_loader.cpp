/*
 * Finds the display module beside the program or in its library directory, loads it with dlopen
 * and connects it. ConnectedGui drives this on its first call and keeps the outcome in three
 * file-wide variables, which the other functions read or set. Nothing here locks them.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vcl16/gui.h"

namespace vcl16 {

std::string ProgramPath() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator, so its count sets the length; a failure gives an empty path.
  path.resize(n > 0 ? std::size_t(n) : 0);
  return path;
}

std::vector<std::string> GuiModuleCandidates(const std::string& programPath) {
  // Keeps the trailing slash: "/opt/bin/x" gives "/opt/bin/".
  std::string dir = programPath.substr(0, programPath.rfind('/') + 1);
  return {dir + kGuiModule, dir + "../" HUEKEEP_MODULE_DIR "/" + kGuiModule};
}

TakenBytes::~TakenBytes() {
  std::free(bytes_.data);
}

namespace {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (value && *value) return true;
  }
  return false;
}

Gui* LoadAndConnect() {
  if (!DisplayNamed()) return nullptr;
  std::string errors;
  for (const std::string& path : GuiModuleCandidates(ProgramPath())) {
    if (access(path.c_str(), F_OK) != 0) continue;
    // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be tried,
    // not at a later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      errors += std::string("\n  ") + dlerror();
      continue;
    }
    auto entry = reinterpret_cast<GuiEntry>(dlsym(module, kGuiEntry));
    Gui* gui = entry ? entry() : nullptr;
    if (!gui) {
      errors += "\n  " + path + ": no entry point " + kGuiEntry;
      continue;
    }
    char why[256] = "";
    // A module that loads but cannot connect ends the search.
    if (gui->Connect(why, sizeof why)) return gui;
    std::fprintf(stderr, "no display to use (%s); continuing without one\n", why);
    return nullptr;
  }
  std::fprintf(stderr,
               "cannot load %s, so no window and no clipboard; continuing without a display%s\n",
               kGuiModule, errors.empty() ? " (module not found)" : errors.c_str());
  return nullptr;
}

}  // namespace

namespace {
bool tried = false;
Gui* loaded = nullptr;
bool lost = false;
}  // namespace

Gui* ConnectedGui() {
  if (!tried) {
    tried = true;
    loaded = LoadAndConnect();
  }
  return lost ? nullptr : loaded;
}

Gui* LoadedGui() {
  return loaded;
}

void LoseDisplay() {
  // Leaves the loaded pointer alone, so LoadedGui can still reach the module.
  lost = true;
}

bool DisplayLost() {
  return lost;
}

void UseGui(Gui* gui) {
  tried = true;
  loaded = gui;
  lost = false;
}

}  // namespace vcl16
