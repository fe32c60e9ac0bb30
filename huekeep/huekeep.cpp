// huekeep MODE NAME: the palette of a bitmap file (mode "0") or of the
// clipboard's bitmap, written as NAME with the extension ".PAL".
#include <cstdio>
#include <cstring>

#include "main_routine.h"
#include "vcl16/system.h"

int main(int argc, char** argv) {
  // --help and --version, as the only argument, answer on standard output
  // before the run time starts: no display, no window, status 0.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    for (const char* line : kUsageLines) std::puts(line);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("huekeep " PROGRAM_VERSION);
    return 0;
  }
  return vcl16::RunProgram(argc, argv, HuekeepMain);
}
