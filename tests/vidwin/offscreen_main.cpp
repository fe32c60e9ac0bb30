// Test main for in-process tests: one application object on Qt's offscreen
// platform, as the program has one.
#include <gtest/gtest.h>

#include "vcl/forms.h"

using namespace vcl;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TApplication application;
  char* qtArgv[] = {argv[0], nullptr};
  Application->Initialize(1, qtArgv);
  return RUN_ALL_TESTS();
}
