// A window's output: where DrawDib shows frames drawn onto the window's
// device context. The window (the component library) says which of its parts
// it is about to paint itself; the frame goes onto the rest of what is
// visible of it, through the first presenter of the table that opens.
#pragma once

#include <QRegion>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "screen/presenter.h"

namespace screen {

class Output {
 public:
  // `widget` is the window's; `reserved` (in its coordinates) the parts it
  // will paint itself (its controls), which a frame leaves alone. Both
  // outlive the output. The presenters are tried in `order` (the table's,
  // as VIDWIN_PRESENTER has it, unless given).
  Output(QWidget* widget, const QRegion* reserved, std::vector<const PresenterKind*> order = SettingsOrder());
  // PresenterOrder with VIDWIN_PRESENTER, read once; a name that is no
  // presenter's is said once on standard error.
  static const std::vector<const PresenterKind*>& SettingsOrder();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // `src` of the DIB onto `dst` of the window, as StretchDibToImage would
  // draw it. A hidden or covered-up window shows nothing of it, as a window
  // that is uncovered shows its background until the next frame. False when
  // no presenter can show it.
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
  const QRegion* reserved_;
  std::vector<const PresenterKind*> order_;
  WId window_ = 0;  // the native window the slots are for; 0: none yet
  std::vector<Slot> slots_;
  const char* presenting_ = "";
  // Why the route changed, said once the next presenter shows a frame.
  std::string note_;
  bool failedWhileShowing_ = false;  // else it failed to open
};

}  // namespace screen
