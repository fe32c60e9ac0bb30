#include "vcl16/qt/selection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vcl16 {

SelectionBytes::~SelectionBytes() {
  std::free(bytes_.data);
}

bool SelectionBytes::Reserve(std::size_t size) {
  if (size <= capacity_) return true;
  // Grown by half again at least, so that pieces added one by one are not
  // copied each time; realloc moves large blocks by remapping their pages.
  size = std::max(size, capacity_ + capacity_ / 2);
  void* grown = std::realloc(bytes_.data, size);
  if (!grown) return false;
  bytes_.data = static_cast<unsigned char*>(grown);
  capacity_ = size;
  return true;
}

bool SelectionBytes::Append(const unsigned char* data, std::size_t size) {
  if (size == 0) return true;
  if (!Reserve(bytes_.size + size)) return false;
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
constexpr std::uint32_t kPieceItems = 256 * 1024;  // in 32-bit units, as the protocol counts

// The descriptor the next socket gets: the lowest free one.
int NextDescriptor() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

// Ends every X call of the read once its bound has passed. xcb waits
// without a bound for a reply (and a server grabbed by another client
// answers nobody else), so the connection's socket is shut down: a call
// blocked on it returns at once, as if the display had gone. The thread is
// joined when the read ends, so nothing of it outlives the read.
class ReadBound {
 public:
  ReadBound(Clock::time_point deadline, int fd)
      : fd_(fd), thread_([this, deadline] { Watch(deadline); }) {}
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

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> Own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

}  // namespace

struct Selection::Connection {
  const Clock::time_point deadline = Clock::now() + kSelectionReadBound;
  // The connection's socket will be the lowest free descriptor, so that the
  // bound covers the connect too.
  ReadBound bound{deadline, NextDescriptor()};
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = XCB_NONE, property = XCB_NONE, incr = XCB_NONE;

  bool Broken() const { return !c || xcb_connection_has_error(c); }

  // Interns `names`, all in one round trip.
  std::vector<xcb_atom_t> Atoms(const std::vector<std::string>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const std::string& name : names)
      cookies.push_back(xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    for (xcb_intern_atom_cookie_t cookie : cookies) {
      auto reply = Own(xcb_intern_atom_reply(c, cookie, nullptr));
      atoms.push_back(reply ? reply->atom : XCB_NONE);
    }
    return atoms;
  }

  // The next event on our window that `wanted` accepts, or false once the
  // read's bound or the bound for one answer has passed. Events come one at
  // a time, and every other one is dropped, so that a client that sends us
  // events without end fills no queue.
  template <typename Wanted>
  bool WaitFor(Wanted wanted) {
    const Clock::time_point until = std::min(deadline, Clock::now() + kSelectionAnswerBound);
    xcb_flush(c);
    for (;;) {
      while (auto event = Own(xcb_poll_for_event(c))) {
        if (wanted(*event)) return true;
        if (Clock::now() >= until) return false;
      }
      if (Broken()) return false;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left, 100)));
    }
  }

  // Reads and deletes our property, adding its contents to `into`; `*type`
  // XCB_NONE when there was none. False when it cannot be read or would take
  // `into` past `limit` bytes.
  bool Take(SelectionBytes& into, std::size_t limit, xcb_atom_t* type, std::uint8_t* format) {
    // Its size first, without its contents.
    auto size = Own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!size) return false;
    *type = size->type;
    *format = size->format;
    if (*type == XCB_NONE) return true;
    const std::size_t bytes = size->bytes_after;
    if (into.size() > limit || bytes > limit - into.size() || !into.Reserve(into.size() + bytes))
      return false;
    for (std::uint32_t offset = 0;; offset += kPieceItems) {
      auto piece = Own(xcb_get_property_reply(
          c,
          xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceItems),
          nullptr));
      if (!piece || piece->type != *type || piece->format != *format)
        return false;  // broken, or changed under us
      const std::size_t length = std::size_t(xcb_get_property_value_length(piece.get()));
      if (into.size() > limit || length > limit - into.size() ||
          !into.Append(static_cast<const unsigned char*>(xcb_get_property_value(piece.get())),
                       length))
        return false;  // grown past the limit
      if (piece->bytes_after == 0) break;
    }
    xcb_delete_property(c, window, property);
    xcb_flush(c);
    return !Broken();
  }

  // Asks the owner for `target` and takes the answer's property into `into`.
  bool Convert(xcb_atom_t target, SelectionBytes& into, std::size_t limit, xcb_atom_t* type,
               std::uint8_t* format) {
    xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_atom_t answered = XCB_NONE;
    auto answer = [&](const xcb_generic_event_t& e) {
      if ((e.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
      const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
      if (notify.requestor != window || notify.selection != clipboard) return false;
      answered = notify.property;
      return true;
    };
    if (!WaitFor(answer) || answered == XCB_NONE) return false;  // no answer, or refused
    return Take(into, limit, type, format) && *type != XCB_NONE;
  }
};

Selection::Selection() : x_(std::make_unique<Connection>()) {
  Connection& x = *x_;
  int screenNumber = 0;
  x.c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(x.c)) {
    x.bound.SetDescriptor(-1);
    xcb_disconnect(x.c);
    x.c = nullptr;
    return;
  }
  x.bound.SetDescriptor(xcb_get_file_descriptor(x.c));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.c));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return;
  x.window = xcb_generate_id(x.c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(x.c, XCB_COPY_FROM_PARENT, x.window, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &events);
  const std::vector<xcb_atom_t> atoms = x.Atoms({"CLIPBOARD", "VCL16_SELECTION", "INCR"});
  x.clipboard = atoms[0], x.property = atoms[1], x.incr = atoms[2];
}

Selection::~Selection() {
  if (!x_->c) return;
  // Errors (an owner's window gone, a property too large) are the owner's:
  // they come as events and are dropped with the rest.
  xcb_disconnect(x_->c);
}

bool Selection::Lost() const {
  return x_->c && xcb_connection_has_error(x_->c) && !x_->bound.Expired();
}

std::vector<std::string> Selection::Offered(const std::vector<std::string>& wanted) {
  std::vector<std::string> offered;
  Connection& x = *x_;
  if (x.Broken() || !x.window) return offered;
  auto owner =
      Own(xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.clipboard), nullptr));
  if (!owner || owner->owner == XCB_NONE) return offered;
  std::vector<std::string> names = wanted;
  names.push_back("TARGETS");
  const std::vector<xcb_atom_t> atoms = x.Atoms(names);
  SelectionBytes answer;
  xcb_atom_t type = XCB_NONE;
  std::uint8_t format = 0;
  if (!x.Convert(atoms.back(), answer, 64 * 1024, &type, &format) || type != XCB_ATOM_ATOM ||
      format != 32)
    return offered;
  const auto* targets = reinterpret_cast<const xcb_atom_t*>(answer.data());
  const auto* end = targets + answer.size() / sizeof(xcb_atom_t);
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (std::find(targets, end, atoms[i]) != end) offered.push_back(wanted[i]);
  return offered;
}

std::optional<SelectionBytes> Selection::Read(const std::string& target, std::size_t limit) {
  Connection& x = *x_;
  if (x.Broken() || !x.window) return std::nullopt;
  SelectionBytes whole;
  xcb_atom_t type = XCB_NONE;
  std::uint8_t format = 0;
  if (!x.Convert(x.Atoms({target})[0], whole, limit, &type, &format)) return std::nullopt;
  if (type != x.incr) return whole;
  // An incremental transfer: taking (deleting) the property asked for the
  // first piece; each piece comes as a new value of it, and an empty one
  // ends the transfer. A notice without a property is an earlier one's. The
  // owner's announced size (a lower bound) is room made at once.
  std::uint32_t announced = 0;
  if (whole.size() >= sizeof announced) std::memcpy(&announced, whole.data(), sizeof announced);
  whole.Clear();
  whole.Reserve(std::min<std::size_t>(announced, limit));
  auto newValue = [&](const xcb_generic_event_t& e) {
    if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(e);
    return notice.window == x.window && notice.atom == x.property &&
           notice.state == XCB_PROPERTY_NEW_VALUE;
  };
  for (;;) {
    if (!x.WaitFor(newValue)) return std::nullopt;
    const std::size_t before = whole.size();
    if (!x.Take(whole, limit, &type, &format)) return std::nullopt;  // past the limit, or broken
    if (type == XCB_NONE) continue;
    if (whole.size() == before) return whole;
  }
}

}  // namespace vcl16
