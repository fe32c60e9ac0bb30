// A display that stands between a program and a private X server and
// passes its connections through, but for one chosen connection: that one is
// cut after a given number of the server's bytes, or the server is stopped
// (the harness's FrozenServer) then. So a test shows a program a server that
// stops, or a connection that is cut, at a chosen point of its start, every
// run alike. The display is a local one (an abstract Unix socket) or one
// reached over TCP on the loopback address, as through `ssh -X`.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

class DisplayProxy {
 public:
  enum class Fault { kCut, kStop };
  enum class Transport { kUnix, kTcp };
  struct Plan {
    int connection;  // 0: the program's first connection
    Fault fault;
    std::size_t afterBytes;  // the server's bytes passed on before the fault
  };

  // `beforeFault` is called once, just before the fault, on the proxy's thread.
  DisplayProxy(const e2e::XServer& server, Plan plan, Transport transport = Transport::kUnix,
               std::function<void()> beforeFault = {});
  ~DisplayProxy();
  DisplayProxy(const DisplayProxy&) = delete;
  DisplayProxy& operator=(const DisplayProxy&) = delete;

  const std::string& display() const { return display_; }  // ":N" or "127.0.0.1:N", for DISPLAY
  int connections() const { return accepted_; }
  bool faulted() const { return faulted_; }  // the plan's fault took place
  // The server's bytes passed on so far on the plan's connection.
  std::size_t passed() const { return passed_; }
  // Lets a stopped server go on.
  void Thaw();
  // Takes the fault back unless it came: true when it never will.
  bool Disarm();

 private:
  void Accept();
  void Pump(int client, int upstream, bool planned);
  void Freeze();

  const e2e::XServer& server_;
  Plan plan_;
  std::function<void()> beforeFault_;
  std::string display_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};  // written to end every thread
  std::atomic<int> accepted_{0};
  std::atomic<bool> faulted_{false};
  enum { kArmed, kFired, kDisarmed };
  std::atomic<int> fault_{kArmed};
  std::atomic<std::size_t> passed_{0};
  std::optional<e2e::FrozenServer> frozen_;
  std::mutex mutex_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};
