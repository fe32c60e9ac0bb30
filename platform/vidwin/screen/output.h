// A window's output: where DrawDib shows frames drawn onto the window's
// device context. The window (the component library) says which of its parts
// it is about to paint itself; the frame goes onto the rest of what is
// visible of it, through the first presenter of the table that opens, and
// those parts, painted just before, go with it.
#pragma once

#include <QRegion>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "screen/presenter.h"

namespace screen {

// The parts of a window that it paints itself (its controls), as its output
// sees them.
class OwnParts {
 public:
  virtual ~OwnParts() = default;
  // The parts waiting to be painted, in the window's coordinates: a frame
  // leaves them alone.
  virtual const QRegion& Pending() const = 0;
  // Paints them now into the window's own picture, and their part inside
  // `visible` (what is visible of the window, as Qt has it) into its backing
  // store too, and returns that picture (the window's pixels, top left
  // first); after it nothing is pending. Null when they cannot be painted
  // now: they stay pending, and the window paints them the usual way.
  virtual const QImage* PaintPending(const QRegion& visible) = 0;
};

class Output {
 public:
  // `widget` is the window's; `own` its own parts. Both outlive the output.
  // The presenters are tried in `order` (PresenterOrder's).
  Output(QWidget* widget, OwnParts* own, std::vector<const PresenterKind*> order);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `src` of the DIB onto `dst` of the window, as StretchDibToImage would
  // draw it, with the window's pending parts painted and shown in the same
  // trip. A hidden or covered-up window shows nothing of it, as a window that
  // is uncovered shows its background until the next frame. False when it
  // goes to the null presenter, as no other can show it (the parts just
  // painted are then left to Qt).
  bool Show(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits, const QRect& src);

  // The name of the presenter that showed the last frame ("" before any).
  const char* Presenting() const { return presenting_; }

 private:
  struct Slot {
    const PresenterKind* kind;
    std::unique_ptr<Presenter> presenter;
    bool failed = false;
  };
  void Reset(WId window);
  QWidget* widget_;
  OwnParts* own_;
  std::vector<const PresenterKind*> order_;
  WId window_ = 0;  // the native window the slots are for; 0: none yet
  std::vector<Slot> slots_;
  const char* presenting_ = "";
  // Why the route changed, said once the next presenter shows a frame.
  std::string note_;
  bool failedWhileShowing_ = false;  // else it failed to open
};

}  // namespace screen
