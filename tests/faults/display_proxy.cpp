#include "display_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

sockaddr_un Address(const std::string& path, bool abstract) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // An abstract name (a leading zero byte) needs no folder of its own and
  // goes with the socket; Xlib and xcb try it first.
  std::memcpy(a.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  return a;
}

// The length ends at the last byte of the name: in an abstract name a trailing zero would count as
// part of it, and clients would not find the socket.
socklen_t Length(const std::string& path, bool abstract) {
  return socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
}

// Passes what one read of `from` gives (at most `room` bytes) to `to`, with
// the descriptors that came along (MIT-SHM's segments, for one): X clients
// and servers send them beside their bytes on a local connection. The bytes
// passed, or 0 when either end is closed or fails.
std::size_t Relay(int from, int to, char* buffer, std::size_t room) {
  alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))];
  iovec io{buffer, room};
  msghdr in{};
  in.msg_iov = &io;
  in.msg_iovlen = 1;
  in.msg_control = control;
  in.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(from, &in, MSG_CMSG_CLOEXEC);
  if (n <= 0) return 0;
  msghdr out{};
  io.iov_len = std::size_t(n);
  out.msg_iov = &io;
  out.msg_iovlen = 1;
  if (in.msg_controllen > 0) {
    out.msg_control = control;
    out.msg_controllen = in.msg_controllen;
  }
  const bool sent = sendmsg(to, &out, MSG_NOSIGNAL) == n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&in); c; c = CMSG_NXTHDR(&in, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < fds; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      close(fd);
    }
  }
  return sent ? std::size_t(n) : 0;
}

}  // namespace

DisplayProxy::DisplayProxy(const e2e::XServer& server, Plan plan, Transport transport,
                           std::function<void()> beforeFault)
    : server_(server), plan_(plan), beforeFault_(std::move(beforeFault)) {
  if (pipe(stop_) != 0) throw std::runtime_error("pipe");
  const bool tcp = transport == Transport::kTcp;
  // Numbers 600 to 999, from one of this process's own: many proxies may live at once.
  static std::atomic<int> turn{0};
  const int first = getpid() % 400 + turn++;
  for (int i = 0; display_.empty() && i < 400; ++i) {
    const int n = 600 + (first + i) % 400;
    const int listener = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) break;
    bool bound = false;
    if (tcp) {
      // Display N over TCP is port 6000 + N; one whose last connections
      // linger (TIME_WAIT) can still be listened on.
      const int reuse = 1;
      setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(std::uint16_t(6000 + n));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bound = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      const std::string path = std::string("/tmp/.X11-unix/X").append(std::to_string(n));
      sockaddr_un a = Address(path, true);
      // A real server's, if its socket is there.
      bound = access(path.c_str(), F_OK) != 0 &&
              bind(listener, reinterpret_cast<sockaddr*>(&a), Length(path, true)) == 0;
    }
    // Another proxy may have bound the same port at once: only one listens.
    if (!bound || listen(listener, 16) != 0) {
      close(listener);
      continue;
    }
    listener_ = listener;
    display_ = std::string(tcp ? "127.0.0.1:" : ":").append(std::to_string(n));
  }
  if (display_.empty()) throw std::runtime_error("no display number for the proxy");
  acceptor_ = std::thread([this] { Accept(); });
}

DisplayProxy::~DisplayProxy() {
  if (write(stop_[1], "x", 1) != 1) {
  }
  // A pump may be blocked passing the program's bytes to a stopped server:
  // it goes on once the server does.
  Disarm();
  Thaw();
  acceptor_.join();
  for (std::thread& t : pumps_) t.join();
  frozen_.reset();
  close(listener_);
  close(stop_[0]);
  close(stop_[1]);
}

void DisplayProxy::Accept() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 || p[1].revents) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int index = accepted_++;
    const bool planned = index == plan_.connection;
    int armed = kArmed;
    if (planned && plan_.fault == Fault::kStop && plan_.afterBytes == 0 &&
        fault_.compare_exchange_strong(armed, kFired))
      Freeze();
    const std::string path = std::string("/tmp/.X11-unix/X").append(server_.display(), 1);
    const int upstream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = Address(path, false);
    if (upstream < 0 ||
        connect(upstream, reinterpret_cast<sockaddr*>(&a), Length(path, false)) != 0) {
      close(client);
      if (upstream >= 0) close(upstream);
      continue;
    }
    std::lock_guard lock(mutex_);
    pumps_.emplace_back([this, client, upstream, planned] { Pump(client, upstream, planned); });
  }
}

void DisplayProxy::Freeze() {
  if (beforeFault_) beforeFault_();
  std::lock_guard lock(mutex_);
  if (!frozen_) frozen_.emplace(server_);
  faulted_ = true;
}

bool DisplayProxy::Disarm() {
  int armed = kArmed;
  return fault_.compare_exchange_strong(armed, kDisarmed) || armed == kDisarmed;
}

void DisplayProxy::Thaw() {
  std::lock_guard lock(mutex_);
  frozen_.reset();
}

void DisplayProxy::Pump(int client, int upstream, bool planned) {
  // Whether the fault is still to come on this connection.
  bool due = planned && !(plan_.fault == Fault::kStop && plan_.afterBytes == 0);
  std::size_t passed = 0;  // the server's bytes
  char buffer[65536];
  for (;;) {
    int armed = kArmed;
    if (due && fault_ != kArmed) due = false;
    if (due && passed >= plan_.afterBytes) {
      due = false;
      if (!fault_.compare_exchange_strong(armed, kFired)) continue;
      if (plan_.fault == Fault::kCut) {
        if (beforeFault_) beforeFault_();
        faulted_ = true;
        break;
      }
      Freeze();
    }
    pollfd p[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 3, -1) < 0 || p[2].revents) break;
    if (p[0].revents && Relay(client, upstream, buffer, sizeof buffer) == 0) break;
    if (p[1].revents) {
      std::size_t room = due ? std::min(sizeof buffer, plan_.afterBytes - passed) : sizeof buffer;
      const std::size_t n = Relay(upstream, client, buffer, room);
      if (n == 0) break;
      passed += n;
      if (planned) passed_ = passed;
    }
  }
  shutdown(client, SHUT_RDWR);
  close(client);
  close(upstream);
}
