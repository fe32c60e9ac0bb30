// The table of presenters, and VIDWIN_PRESENTER's choice among them.
#include <QGuiApplication>
#include <QWidget>

#include <cstring>

#include "screen/backing_store_presenter.h"
#include "screen/presenter.h"
#include "screen/xrender_presenter.h"

#include <X11/Xlib.h>  // last: its macros clash; DisplayString names the display Qt is on

namespace screen {

namespace {
Result<std::unique_ptr<Presenter>> OpenXRender(QWidget* window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return Failure{"the window is not on an X server"};
  auto opened =
      XRenderPresenter::Open(DisplayString(x11->display()), std::uint32_t(window->winId()));
  if (!opened.ok()) return opened.failure();
  return std::unique_ptr<Presenter>(std::move(opened.value()));
}

Result<std::unique_ptr<Presenter>> OpenBackingStore(QWidget* window) {
  auto opened = BackingStorePresenter::Open(window);
  if (!opened.ok()) return opened.failure();
  return std::unique_ptr<Presenter>(std::move(opened.value()));
}

// Shows nothing, so that "no presenter can show frames" is a route of its
// own, said once like any other.
class NullPresenter final : public Presenter {
 public:
  Result<Shown> Show(const QRect&, const gdi::DibLayout&, const BYTE*, const QRect&, const QRegion&,
                     const OwnPixels&) override {
    return Shown::kNowhere;
  }
};

Result<std::unique_ptr<Presenter>> OpenNull(QWidget*) {
  return std::unique_ptr<Presenter>(new NullPresenter);
}

const PresenterKind kTable[] = {
    // The X server stretches the frame from shared memory: the least CPU.
    {"xrender", "XRender over MIT-SHM", OpenXRender},
    // Any Qt platform: the stretched frame written into Qt's picture of the window.
    {"backing-store", "the window's backing store", OpenBackingStore},
    // When nothing above can show frames; must stay last, and is never chosen by name.
    {"none", "no presenter: frames are not shown", OpenNull},
};
// The rows VIDWIN_PRESENTER may name: all but the null presenter.
const std::span<const PresenterKind> kChoices = std::span(kTable).first(std::size(kTable) - 1);
}  // namespace

std::span<const PresenterKind> PresenterTable() {
  return kTable;
}

std::vector<const PresenterKind*> PresenterOrder(const char* forced, std::string* complaint) {
  std::vector<const PresenterKind*> order;
  const PresenterKind* first = nullptr;
  if (forced && *forced) {
    for (const PresenterKind& kind : kChoices)
      if (std::strcmp(kind.name, forced) == 0) first = &kind;
    if (!first && complaint) {
      *complaint = "VIDWIN_PRESENTER=" + std::string(forced) + " names no presenter (";
      for (const PresenterKind& kind : kChoices)
        *complaint += std::string(&kind == kTable ? "" : ", ") + kind.name;
      *complaint += "); the first of them that opens shows the video";
    }
  }
  if (first) order.push_back(first);
  for (const PresenterKind& kind : kTable)
    if (&kind != first) order.push_back(&kind);
  return order;
}

}  // namespace screen
