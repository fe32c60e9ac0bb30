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
  kElsewhere,  // this frame is not this presenter's (coordinates it cannot carry): the next one shows it
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // `src` of the DIB (picture pixels, top-left origin) onto `dst` (pixels of
  // the top-level window), written only inside `clip`, with the
  // nearest-neighbour rule of gdi::StretchDibToImage. A failure means this
  // presenter can show nothing more: the next in the table takes over.
  virtual Result<Shown> Show(const QRect& dst, const gdi::DibLayout& dib, const BYTE* bits,
                             const QRect& src, const QRegion& clip) = 0;
};

struct PresenterKind {
  const char* name;   // the word VIDWIN_PRESENTER takes
  const char* route;  // in the notes: "video goes through <route>"
  // For the top-level widget `window`, or why not.
  Result<std::unique_ptr<Presenter>> (*open)(QWidget* window);
};

// Every presenter, in the order they are tried.
std::span<const PresenterKind> PresenterTable();

// The order to try them in: the table's, with the one named by `forced`
// (VIDWIN_PRESENTER) first. A name that is no presenter's leaves the table's
// order and says so in `complaint`.
std::vector<const PresenterKind*> PresenterOrder(const char* forced, std::string* complaint);

}  // namespace screen
