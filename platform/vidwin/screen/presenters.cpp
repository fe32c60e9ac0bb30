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
  auto opened = XRenderPresenter::Open(DisplayString(x11->display()), std::uint32_t(window->winId()));
  if (!opened.ok()) return opened.failure();
  return std::unique_ptr<Presenter>(std::move(opened.value()));
}

Result<std::unique_ptr<Presenter>> OpenBackingStore(QWidget* window) {
  auto opened = BackingStorePresenter::Open(window);
  if (!opened.ok()) return opened.failure();
  return std::unique_ptr<Presenter>(std::move(opened.value()));
}

const PresenterKind kTable[] = {
    // The X server stretches the frame from shared memory: the least CPU.
    {"xrender", "XRender over MIT-SHM", OpenXRender},
    // Any Qt platform: the stretched frame written into Qt's picture of the window.
    {"backing-store", "the window's backing store", OpenBackingStore},
};
}  // namespace

std::span<const PresenterKind> PresenterTable() { return kTable; }

std::vector<const PresenterKind*> PresenterOrder(const char* forced, std::string* complaint) {
  std::vector<const PresenterKind*> order;
  const PresenterKind* first = nullptr;
  if (forced && *forced) {
    for (const PresenterKind& kind : kTable)
      if (std::strcmp(kind.name, forced) == 0) first = &kind;
    if (!first && complaint) {
      *complaint = "VIDWIN_PRESENTER=" + std::string(forced) + " names no presenter (";
      for (const PresenterKind& kind : kTable) *complaint += std::string(&kind == kTable ? "" : ", ") + kind.name;
      *complaint += "); the first of them that opens shows the video";
    }
  }
  if (first) order.push_back(first);
  for (const PresenterKind& kind : kTable)
    if (&kind != first) order.push_back(&kind);
  return order;
}

}  // namespace screen
