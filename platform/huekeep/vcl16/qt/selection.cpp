#include "vcl16/qt/selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vcl16 {

SelectionBytes::~SelectionBytes() { std::free(bytes_.data); }

bool SelectionBytes::Reserve(std::size_t size) {
  if (size <= capacity_) return true;
  // realloc moves large blocks by remapping their pages, not by copying.
  void* grown = std::realloc(bytes_.data, size);
  if (!grown) return false;
  bytes_.data = static_cast<unsigned char*>(grown);
  capacity_ = size;
  return true;
}

bool SelectionBytes::Append(const unsigned char* data, std::size_t size) {
  if (size == 0) return true;
  if (bytes_.size + size > capacity_ && !Reserve(std::max(bytes_.size + size, capacity_ * 2))) return false;
  std::memcpy(bytes_.data + bytes_.size, data, size);
  bytes_.size += size;
  return true;
}

GuiBytes SelectionBytes::Release() {
  GuiBytes out = bytes_;
  bytes_ = {};
  capacity_ = 0;
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;
// Properties are read a MiB at a time, so that no more than that is held twice.
constexpr long kPieceItems = 256 * 1024;  // in 32-bit units, as the protocol counts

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

// The descriptor the next socket gets: the lowest free one.
int NextDescriptor() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

// Ends every X call of the read once its bound has passed. Xlib waits
// without a bound for a reply (and a server grabbed by another client
// answers nobody else), so the connection's socket is shut down: a call
// blocked on it returns at once, as if the display had gone. The thread is
// joined when the read ends, so nothing of it outlives the read.
class ReadBound {
 public:
  ReadBound(Clock::time_point deadline, int fd) : fd_(fd), thread_([this, deadline] { Watch(deadline); }) {}
  ~ReadBound() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void SetDescriptor(int fd) {
    std::lock_guard lock(mutex_);
    fd_ = fd;
  }
  bool Expired() const { return expired_; }

 private:
  void Watch(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, deadline, [this] { return done_; })) return;
    expired_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  int fd_;
  std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace

struct Selection::Connection {
  const Clock::time_point deadline = Clock::now() + kSelectionReadBound;
  // The connection's socket will be the lowest free descriptor, so that the
  // bound covers the connect too.
  ReadBound bound{deadline, NextDescriptor()};
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = None, property = None, incr = None;
  XErrorHandler oldHandler = nullptr;
  bool broken = false;  // the connection failed: the display went, or the bound cut it

  static void Lose(Display*, void* self) { static_cast<Connection*>(self)->broken = true; }

  // The next event on our window that `wanted` accepts, or false once the
  // read's bound or the bound for one answer has passed. Every other event
  // is taken out and dropped, so that a client that sends us events without
  // end fills no queue.
  template <typename Wanted>
  bool WaitFor(XEvent* event, Wanted wanted) {
    const Clock::time_point until = std::min(deadline, Clock::now() + kSelectionAnswerBound);
    for (;;) {
      while (!broken && XPending(display) > 0) {
        XNextEvent(display, event);
        if (event->xany.window == window && wanted(*event)) return true;
        if (Clock::now() >= until) return false;
      }
      if (broken) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left, 100)));
    }
  }

  // Reads and deletes our property, adding its contents to `into` (32-bit
  // items as C longs, as Xlib gives them); `*type` None when there was none.
  // False when it cannot be read or would take `into` past `limit` bytes.
  bool Take(SelectionBytes& into, std::size_t limit, Atom* type, int* format) {
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Its size first, without its contents.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, type, format, &items, &after,
                           &data) != Success || broken)
      return false;
    if (data) XFree(data);
    if (*type == None) return true;
    // What it will take here: Xlib widens 32-bit items to longs.
    const std::size_t stored = *format == 32 ? after / 4 * sizeof(long) : after;
    if (into.size() > limit || stored > limit - into.size() || !into.Reserve(into.size() + stored)) return false;
    const std::size_t itemBytes = *format == 32 ? sizeof(long) : *format == 16 ? sizeof(short) : 1;
    for (long offset = 0; after > 0; offset += kPieceItems) {
      Atom pieceType = None;
      int pieceFormat = 0;
      if (XGetWindowProperty(display, window, property, offset, kPieceItems, False, AnyPropertyType, &pieceType,
                             &pieceFormat, &items, &after, &data) != Success || broken)
        return false;
      const bool same = pieceType == *type && pieceFormat == *format;
      const std::size_t bytes = items * itemBytes;
      const bool fits = same && into.size() <= limit && bytes <= limit - into.size() && into.Append(data, bytes);
      if (data) XFree(data);
      if (!fits) return false;  // changed under us, or grown past the limit
    }
    XDeleteProperty(display, window, property);
    return !broken;
  }

  // Asks the owner for `target` and takes the answer's property into `into`.
  bool Convert(Atom target, SelectionBytes& into, std::size_t limit, Atom* type, int* format) {
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XEvent e;
    auto answer = [&](const XEvent& ev) { return ev.type == SelectionNotify && ev.xselection.selection == clipboard; };
    if (!WaitFor(&e, answer)) return false;
    if (e.xselection.property == None) return false;  // refused
    return Take(into, limit, type, format) && *type != None;
  }
};

Selection::Selection() : x_(std::make_unique<Connection>()) {
  Connection& x = *x_;
  x.display = XOpenDisplay(nullptr);
  if (!x.display) return;
  x.bound.SetDescriptor(ConnectionNumber(x.display));
  x.oldHandler = XSetErrorHandler(IgnoreError);
  selectionDisplay = x.display;
  otherIOError = XSetIOErrorHandler(ReturnFromIOError);
  XSetIOErrorExitHandler(x.display, Connection::Lose, &x);
  x.window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(x.display, x.window, PropertyChangeMask);
  char clipboard[] = "CLIPBOARD", property[] = "VCL16_SELECTION", incr[] = "INCR";
  char* names[] = {clipboard, property, incr};
  Atom atoms[3] = {None, None, None};
  XInternAtoms(x.display, names, 3, False, atoms);
  x.clipboard = atoms[0], x.property = atoms[1], x.incr = atoms[2];
}

Selection::~Selection() {
  if (!x_->display) return;
  if (!x_->broken) XDestroyWindow(x_->display, x_->window);
  XCloseDisplay(x_->display);
  XSetErrorHandler(x_->oldHandler);
  XSetIOErrorHandler(otherIOError);
  selectionDisplay = nullptr;
}

bool Selection::Lost() const { return x_->display && x_->broken && !x_->bound.Expired(); }

std::vector<std::string> Selection::Offered(const std::vector<std::string>& wanted) {
  std::vector<std::string> offered;
  Connection& x = *x_;
  if (!x.display || x.broken || XGetSelectionOwner(x.display, x.clipboard) == None) return offered;
  std::vector<char*> names;
  for (const std::string& name : wanted) names.push_back(const_cast<char*>(name.c_str()));
  names.push_back(const_cast<char*>("TARGETS"));
  std::vector<Atom> atoms(names.size(), None);
  XInternAtoms(x.display, names.data(), int(names.size()), False, atoms.data());
  SelectionBytes answer;
  Atom type = None;
  int format = 0;
  if (!x.Convert(atoms.back(), answer, 64 * 1024, &type, &format) || type != XA_ATOM || format != 32) return offered;
  const Atom* targets = reinterpret_cast<const Atom*>(answer.data());
  const Atom* end = targets + answer.size() / sizeof(Atom);
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (std::find(targets, end, atoms[i]) != end) offered.push_back(wanted[i]);
  return offered;
}

std::optional<SelectionBytes> Selection::Read(const std::string& target, std::size_t limit) {
  Connection& x = *x_;
  if (!x.display || x.broken) return std::nullopt;
  SelectionBytes whole;
  Atom type = None;
  int format = 0;
  if (!x.Convert(XInternAtom(x.display, target.c_str(), False), whole, limit, &type, &format)) return std::nullopt;
  if (type != x.incr) return whole;
  // An incremental transfer: taking (deleting) the property asked for the
  // first piece; each piece comes as a new value of it, and an empty one
  // ends the transfer. A notice without a property is an earlier one's.
  whole.Clear();
  auto newValue = [&](const XEvent& ev) {
    return ev.type == PropertyNotify && ev.xproperty.atom == x.property && ev.xproperty.state == PropertyNewValue;
  };
  for (;;) {
    XEvent e;
    if (!x.WaitFor(&e, newValue)) return std::nullopt;
    const std::size_t before = whole.size();
    if (!x.Take(whole, limit, &type, &format)) return std::nullopt;  // past the limit, or broken
    if (type == None) continue;
    if (whole.size() == before) return whole;
  }
}

}  // namespace vcl16
