#include "vcl16/system.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "vcl16/gui.h"
#include "vcl16/sysutils.h"

namespace {

struct RunTime {
  std::vector<std::string> words;
  bool windowWritten = false;
};

RunTime& Run() {
  static RunTime run;
  return run;
}

// The window title: the program path, at most 79 characters.
std::string TitlePath() {
  return vcl16::ProgramPath().substr(0, 79);
}

}  // namespace

namespace vcl16 {

std::vector<std::string> SplitCommandLine(int argc, char** argv) {
  std::vector<std::string> words;
  std::string word;
  for (int i = 1; i < argc; ++i) {
    for (const char* c = argv[i]; *c; ++c) {
      if (static_cast<unsigned char>(*c) > 32) {
        word += *c;
      } else if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
    }
    // The blank that joins this argument to the next ends a word too.
    if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

std::string FailureText(const std::exception& failure) {
  if (auto* e = dynamic_cast<const Exception*>(&failure))
    return std::string(e->ClassName()) + ": " + e->what();
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "EOutOfMemory: Out of memory";
  return std::string("Exception: ") + failure.what();
}

namespace {

int RunMain(int (*ProgramMain)()) {
  try {
    return ProgramMain();
  } catch (const std::exception& failure) {
    std::string text = FailureText(failure);
    if (Gui* gui = ConnectedGui()) {
      gui->ShowFailure("Application Error", text.c_str());
    } else {
      std::fflush(stdout);
      std::fprintf(stderr, "Application Error: %s\n", text.c_str());
    }
    return 1;
  }
}

}  // namespace

int RunProgram(int argc, char** argv, int (*ProgramMain)()) {
  // Under a file-size limit a write past it then fails with EFBIG, which the
  // writer reports and cleans up after, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // A display connection shut down under a call (the clipboard read's bound,
  // a server that goes away) fails that call with EPIPE instead of ending
  // the process, so the run keeps its status and its lines.
  std::signal(SIGPIPE, SIG_IGN);
  Run().words = SplitCommandLine(argc, argv);
  int status = RunMain(ProgramMain);
  if (Run().windowWritten) {
    if (Gui* gui = ConnectedGui()) gui->Finish(("(Inactive " + TitlePath() + ")").c_str(), status);
  }
  std::fflush(stdout);
  if (Gui* gui = LoadedGui()) {
    // Qt holds what it has over a connection that broke until the process
    // ends, and cannot be torn down: the process ends at once, as when the
    // display goes away while the window is up.
    if (DisplayLost()) std::_Exit(status);
    gui->Shutdown();
  }
  return status;
}

int ParamCount() {
  return int(Run().words.size());
}

std::string ParamStr(int Index) {
  if (Index == 0) return vcl16::ProgramPath();
  if (Index < 0 || Index > ParamCount()) return "";
  return Run().words[std::size_t(Index - 1)];
}

void Writeln(const std::string& Line) {
  Run().windowWritten = true;
  if (vcl16::Gui* gui = vcl16::ConnectedGui()) {
    gui->WriteLine(Line.c_str(), TitlePath().c_str());
  } else {
    std::fputs(Line.c_str(), stdout);
    std::fputc('\n', stdout);
  }
}

}  // namespace vcl16
