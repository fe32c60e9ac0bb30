/*
 * Listens on a free X display number and relays bytes both ways between its clients and the
 * private server, carrying out the planned fault on one connection. An acceptor thread counts
 * connections from 0, applies a stop itself before connecting upstream, and starts a Pump thread
 * for each connection that reaches the server; Pump applies a cut. These threads also poll
 * stop_[0]: the destructor makes it readable, then joins them before closing the descriptors they
 * share.
 */
#include "display_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

DisplayProxy::DisplayProxy(const e2e::XServer& server, Plan plan) : server_(server), plan_(plan) {
  if (pipe(stop_) != 0) throw std::runtime_error("pipe");
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The search starts between 600 and 899 by process id, so that runs side by side tend to start
  // apart; pid 1234 starts at 634. A failed bind leaves display_ empty and the next number is
  // tried.
  for (int n = 600 + getpid() % 300; listener_ >= 0 && display_.empty() && n < 1000; ++n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(path.c_str(), F_OK) == 0) continue;  // a real server's
    sockaddr_un a = Address(path, true);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), Length(path, true)) == 0) display_ = ":" + std::to_string(n);
  }
  if (display_.empty() || listen(listener_, 16) != 0) throw std::runtime_error("no display number for the proxy");
  acceptor_ = std::thread([this] { Accept(); });
}

DisplayProxy::~DisplayProxy() {
  // Nothing reads this byte, so the pipe stays readable and one write wakes every thread.
  if (write(stop_[1], "x", 1) != 1) {
  }
  // The acceptor is joined first, since it alone adds to pumps_ and sets frozen_.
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
    if (planned && plan_.fault == Fault::kStop) {
      frozen_.emplace(server_);
      faulted_ = true;
    }
    const std::string path = "/tmp/.X11-unix/X" + server_.display().substr(1);
    const int upstream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = Address(path, false);
    if (upstream < 0 || connect(upstream, reinterpret_cast<sockaddr*>(&a), Length(path, false)) != 0) {
      close(client);
      if (upstream >= 0) close(upstream);
      continue;
    }
    std::lock_guard lock(mutex_);
    pumps_.emplace_back([this, client, upstream, planned] { Pump(client, upstream, planned && plan_.fault == Fault::kCut); });
  }
}

void DisplayProxy::Pump(int client, int upstream, bool cut) {
  std::size_t passed = 0;  // the server's bytes
  char buffer[65536];
  for (;;) {
    if (cut && passed >= plan_.afterBytes) {
      faulted_ = true;
      break;
    }
    pollfd p[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 3, -1) < 0 || p[2].revents) break;
    if (p[0].revents) {
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0 || send(upstream, buffer, std::size_t(n), MSG_NOSIGNAL) != n) break;
    }
    if (p[1].revents) {
      // Reading no more than the remaining allowance makes the cut exact: with afterBytes 200 and
      // 150 passed, at most 50 are read.
      std::size_t room = cut ? std::min(sizeof buffer, plan_.afterBytes - passed) : sizeof buffer;
      ssize_t n = read(upstream, buffer, room);
      if (n <= 0 || send(client, buffer, std::size_t(n), MSG_NOSIGNAL) != n) break;
      passed += std::size_t(n);
    }
  }
  shutdown(client, SHUT_RDWR);
  close(client);
  close(upstream);
}
