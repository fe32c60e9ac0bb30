// huekeep MODE NAME: the palette of a bitmap file (mode "0") or of the
// clipboard's bitmap, written as NAME with the extension ".PAL".
#include "main_routine.h"
#include "vcl16/system.h"

int main(int argc, char** argv) { return vcl16::RunProgram(argc, argv, HuekeepMain); }
