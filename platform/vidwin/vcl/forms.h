// Forms, and the application object with its message loop and its standard
// error box.
#pragma once

#include <string>
#include <vector>

#include "vcl/controls.h"

class QApplication;
namespace qtlog {
class ShowWatch;
class WindowGoneCloses;
}  // namespace qtlog

namespace vcl {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable };

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // A form sets its designed properties and creates its controls, then calls
  // this: it scales the form when the screen's DPI is not PixelsPerInch.
  void ScaleToScreen();

  int ClientWidth() const { return FWidth; }
  int ClientHeight() const { return FHeight; }
  void SetClientWidth(int v) { SetWidth(v); }
  void SetClientHeight(int v) { SetHeight(v); }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  TFont* Font() const { return FFont.get(); }
  TCanvas* Canvas() const { return FCanvas.get(); }
  int PixelsPerInch = 96;
  int TextHeight = 13;

  void Show();
  void Close();
  bool Visible() const;
  // Raised when the focus comes to this form from no other form of the program.
  void Activated() override;
  // Closing the main form ends the message loop.
  void Closed() override;
  void DoDestroy();

  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;

  void ScaleBy(int M, int D) override;

 private:
  std::string FCaption;
  TFormBorderStyle FBorderStyle = bsSizeable;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TCanvas> FCanvas;
  bool FDestroyed = false;
};

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Opens the display (saying so on standard error and ending the program
  // with exit code 1 when there is none) and keeps the command line.
  void Initialize(int argc, char** argv);
  // The same on Qt's offscreen platform, without a display: for in-process
  // tests, benchmarks and fuzzing. The program itself never gets it, whatever
  // the environment says.
  void InitializeOffscreen(int argc, char** argv);
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = new T(this);
    AddForm(Reference);
  }
  // Shows the main form, activates it and runs the message loop until the
  // main form closes; returns the exit code.
  int Run();
  // Shows the exception that is being handled (call it inside a catch): with
  // OnException set, hands it there; otherwise the standard error box.
  void HandleException(TObject* Sender);
  // The standard error box: modal, titled with Title, the message with a full stop.
  void ShowException(const Exception& E);

  TForm* MainForm() const { return FForms.empty() ? nullptr : FForms.front(); }
  TForm* ActiveForm = nullptr;
  std::string Title;
  TExceptionEvent OnException;
  // The display's DPI (96 when there is no screen).
  int ScreenPixelsPerInch() const;

 private:
  void AddForm(TForm* form);
  // The command line, the title, the platform's settings and Qt's, for
  // either start.
  void Prepare(int argc, char** argv);
  int FArgc = 0;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
  std::unique_ptr<QApplication> FQt;
  // Bounds putting the main form up, as Qt's start is bounded.
  std::unique_ptr<qtlog::ShowWatch> FShowWatch;
  // Closes a form or box whose window another client destroyed.
  std::unique_ptr<qtlog::WindowGoneCloses> FWindowGone;
  std::vector<TForm*> FForms;
};

extern TApplication* Application;

}  // namespace vcl
