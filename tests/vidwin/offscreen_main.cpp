// Test main for in-process tests: one application object on Qt's offscreen
// platform, as the program has one.
#include <gtest/gtest.h>

#include "vcl/forms.h"

using namespace vcl;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TApplication application;
  char* qtArgv[] = {argv[0], nullptr};
  Application->InitializeOffscreen(1, qtArgv);
  return RUN_ALL_TESTS();
}
