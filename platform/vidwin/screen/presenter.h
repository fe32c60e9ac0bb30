// Presenters: the ways a stretched frame reaches the screen. A window's
// output (output.h) tries them in the order of the table, the first that
// opens wins, and one that fails gives way to the next.
#pragma once

#include <QRect>
#include <QRegion>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdi/dib_pixels.h"
#include "win/result.h"

class QWidget;

namespace screen {

using platform::Failure;
using platform::Result;

enum class Shown {
  kShown,      // on the screen, as far as it can be seen
  kElsewhere,  // this frame is not this presenter's (coordinates it cannot carry): the next one
               // shows it
  kNowhere,    // the null presenter's: nothing can show frames
};

// Parts of the window's own picture (its controls, just painted, and already
// in the window's backing store) that go to the screen with a frame,
// unscaled: `region` (pixels of the top-level window) of `picture`, whose top
// left pixel lies at `at` in the top-level window.
struct OwnPixels {
  const QImage* picture = nullptr;
  QPoint at;
  QRegion region;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // `src` of the DIB (picture pixels, top-left origin) onto `dst` (pixels of
  // the top-level window), written only inside `clip`, with the
  // nearest-neighbour rule of gdi::StretchDibToImage; and `own` beside it, in
  // the same trip to the screen. A failure means this presenter can show
  // nothing more: the next in the table takes over.
  virtual Result<Shown> Show(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits,
                             const QRect& src, const QRegion& clip, const OwnPixels& own = {}) = 0;
};

struct PresenterKind {
  const char* name;   // the word VIDWIN_PRESENTER takes
  const char* route;  // in the notes: "video goes through <route>"
  // For the top-level widget `window`, or why not.
  Result<std::unique_ptr<Presenter>> (*open)(QWidget* window);
};

// Every presenter, in the order they are tried. The last is the null
// presenter, which opens everywhere and shows nothing: the route when no
// other can show frames.
std::span<const PresenterKind> PresenterTable();

// The order to try them in: the table's, with the one named by `forced`
// (VIDWIN_PRESENTER) first. A name that is no presenter's leaves the table's
// order and says so in `complaint`. The null presenter is no choice: it
// stays last.
std::vector<const PresenterKind*> PresenterOrder(const char* forced, std::string* complaint);

}  // namespace screen
