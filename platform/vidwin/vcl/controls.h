// Controls: positioned components; windowed ones have a window of their own.
#pragma once

#include <memory>

#include "vcl/graphics.h"
#include "win/windows.h"

namespace vcl {

class TWinControl;
class ControlWidget;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  // Asks for the control's area to be painted again.
  virtual void Invalidate();
  // Scales position and size by M / D, as a form does for a screen of another DPI.
  virtual void ScaleBy(int M, int D);

 protected:
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TWinControl* FParent = nullptr;
};

// Drawn on its parent's surface, in its parent's paint.
class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
  // Paints onto `Canvas`, whose origin is the control's top left corner.
  virtual void Paint(TCanvas* Canvas) = 0;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The control's window, made on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetParent(TWinControl* AParent) override;
  void Invalidate() override;
  TColor Color() const { return FColor; }
  void SetColor(TColor v);

  // The graphic controls whose parent this is, painted in this order.
  std::vector<TGraphicControl*> GraphicChildren;
  ControlWidget* Widget() const { return FWidget.get(); }
  // Paints the control's own content after its background.
  virtual void PaintWindow() {}
  // The control's window got the focus, or the user closed it: what follows
  // is a form's business.
  virtual void Activated() {}
  virtual void Closed() {}
  void InvalidateRect(int left, int top, int width, int height);
  // The control's window was moved or resized from outside (a window
  // manager, another client): its bounds become those, and the parts that
  // are new show the control's colour until painted.
  void FollowWindow(int ALeft, int ATop, int AWidth, int AHeight);

 protected:
  TColor FColor = clBtnFace;
  std::unique_ptr<ControlWidget> FWidget;
  HWND FHandle = nullptr;
};

// A windowed control with a canvas over its own window.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return FCanvas.get(); }
  virtual void Paint() {}
  void PaintWindow() override { Paint(); }

 private:
  std::unique_ptr<TCanvas> FCanvas;
};

}  // namespace vcl
