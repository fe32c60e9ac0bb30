#include "vcl16/qt/selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

namespace vcl16 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerBound = std::chrono::seconds(5);
constexpr auto kWholeBound = std::chrono::seconds(30);

// An owner's mistakes (a window gone, a property too large) are its own:
// they make the transfer fail, not the run.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A display that goes away in mid-transfer (its server ended, or our
// connection cut) leaves no data: Xlib's default would end the process. The
// I/O error handler is one for all connections; others keep the one before.
Display* selectionDisplay = nullptr;
XIOErrorHandler otherIOError = nullptr;

int ReturnFromIOError(Display* display) {
  if (display == selectionDisplay) return 0;
  return otherIOError ? otherIOError(display) : 0;
}

struct Property {
  Atom type = None;  // None: there was no property
  int format = 0;
  std::string bytes;  // 32-bit items as C longs, as Xlib gives them
};

}  // namespace

struct Selection::Connection {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = None, property = None, incr = None;
  XErrorHandler oldHandler = nullptr;
  bool lost = false;  // the display went away

  static void Lose(Display*, void* self) { static_cast<Connection*>(self)->lost = true; }

  // The next event of `type` on our window that `wanted` accepts, or false
  // once `deadline` (or the bound for one answer) has passed.
  template <typename Wanted>
  bool WaitFor(int type, Clock::time_point deadline, XEvent* event, Wanted wanted) {
    const Clock::time_point until = std::min(deadline, Clock::now() + kAnswerBound);
    for (;;) {
      while (XCheckTypedWindowEvent(display, window, type, event))
        if (wanted(*event)) return true;
      if (lost) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left, 100)));
    }
  }

  // Reads and deletes our property: of type None when there is none, nothing
  // when it is larger than `limit` or cannot be read.
  std::optional<Property> Take(std::size_t limit) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Its size first, without its contents.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return std::nullopt;
    if (data) XFree(data);
    if (type == None) return Property{};
    if (after > limit) return std::nullopt;
    if (XGetWindowProperty(display, window, property, 0, long((after + 3) / 4), True, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success)
      return std::nullopt;
    Property taken{type, format, {}};
    std::size_t itemBytes = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    if (data) {
      taken.bytes.assign(reinterpret_cast<const char*>(data), items * itemBytes);
      XFree(data);
    }
    return taken;
  }

  // Asks the owner for `target` and takes the answer's property.
  std::optional<Property> Convert(Atom target, Clock::time_point deadline, std::size_t limit) {
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XEvent e;
    if (!WaitFor(SelectionNotify, deadline, &e, [](const XEvent&) { return true; })) return std::nullopt;
    if (e.xselection.property == None) return std::nullopt;  // refused
    std::optional<Property> answer = Take(limit);
    if (answer && answer->type == None) return std::nullopt;
    return answer;
  }
};

Selection::Selection() : x_(std::make_unique<Connection>()) {
  Connection& x = *x_;
  x.display = XOpenDisplay(nullptr);
  if (!x.display) return;
  x.oldHandler = XSetErrorHandler(IgnoreError);
  selectionDisplay = x.display;
  otherIOError = XSetIOErrorHandler(ReturnFromIOError);
  XSetIOErrorExitHandler(x.display, Connection::Lose, &x);
  x.window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(x.display, x.window, PropertyChangeMask);
  x.clipboard = XInternAtom(x.display, "CLIPBOARD", False);
  x.property = XInternAtom(x.display, "VCL16_SELECTION", False);
  x.incr = XInternAtom(x.display, "INCR", False);
}

Selection::~Selection() {
  if (!x_->display) return;
  if (!x_->lost) XDestroyWindow(x_->display, x_->window);
  XCloseDisplay(x_->display);
  XSetErrorHandler(x_->oldHandler);
  XSetIOErrorHandler(otherIOError);
  selectionDisplay = nullptr;
}

bool Selection::Lost() const { return x_->lost; }

std::vector<std::string> Selection::Targets() {
  std::vector<std::string> names;
  Connection& x = *x_;
  if (!x.display || XGetSelectionOwner(x.display, x.clipboard) == None) return names;
  std::optional<Property> answer =
      x.Convert(XInternAtom(x.display, "TARGETS", False), Clock::now() + kWholeBound, 64 * 1024);
  if (!answer || x.lost || answer->type != XA_ATOM || answer->format != 32) return names;
  std::vector<Atom> atoms(answer->bytes.size() / sizeof(Atom));
  std::copy_n(answer->bytes.data(), atoms.size() * sizeof(Atom), reinterpret_cast<char*>(atoms.data()));
  for (Atom atom : atoms) {
    if (char* name = XGetAtomName(x.display, atom)) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

std::optional<std::string> Selection::Read(const std::string& target, std::size_t limit) {
  Connection& x = *x_;
  if (!x.display || x.lost) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + kWholeBound;
  std::optional<Property> answer = x.Convert(XInternAtom(x.display, target.c_str(), False), deadline, limit);
  if (!answer) return std::nullopt;
  if (answer->type != x.incr) return std::move(answer->bytes);
  // An incremental transfer: taking (deleting) the property asked for the
  // first piece; each piece comes as a new value of it, and an empty one
  // ends the transfer. A notice without a property is an earlier one's.
  std::string whole;
  whole.reserve(limit);  // address space only; no copy as it grows
  for (;;) {
    XEvent e;
    auto newValue = [&](const XEvent& ev) {
      return ev.xproperty.atom == x.property && ev.xproperty.state == PropertyNewValue;
    };
    if (!x.WaitFor(PropertyNotify, deadline, &e, newValue)) return std::nullopt;
    std::optional<Property> piece = x.Take(limit - whole.size());
    if (!piece) return std::nullopt;  // past the limit
    if (piece->type == None) continue;
    if (piece->bytes.empty()) return whole;
    whole += piece->bytes;
  }
}

}  // namespace vcl16
