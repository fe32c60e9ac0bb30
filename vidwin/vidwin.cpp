// vidwin: the live video window. Only wires the application together.
#include "mainform.h"

int main(int argc, char** argv) {
  TApplication application;
  Application->Initialize(argc, argv);
  Application->CreateForm(Form1);
  return Application->Run();
}
