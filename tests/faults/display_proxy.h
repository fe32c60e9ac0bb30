// A display that stands between a program and a private X server and
// passes its connections through, but for one chosen connection: that one is
// cut after a given number of the server's bytes, or the server is stopped
// (the harness's FrozenServer) when it comes. So a test shows a program a
// server that stops, or a connection that is cut, at a chosen point of its
// start, every run alike.
#pragma once

#include <atomic>
#include <cstddef>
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
  struct Plan {
    int connection;          // 0: the program's first connection
    Fault fault;
    std::size_t afterBytes;  // kCut: the server's bytes passed on before the cut
  };

  DisplayProxy(const e2e::XServer& server, Plan plan);
  ~DisplayProxy();
  DisplayProxy(const DisplayProxy&) = delete;
  DisplayProxy& operator=(const DisplayProxy&) = delete;

  const std::string& display() const { return display_; }  // ":N", for DISPLAY
  int connections() const { return accepted_; }
  bool faulted() const { return faulted_; }  // the plan's fault took place

 private:
  void Accept();
  void Pump(int client, int upstream, bool cut);

  const e2e::XServer& server_;
  Plan plan_;
  std::string display_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};  // written to end every thread
  std::atomic<int> accepted_{0};
  std::atomic<bool> faulted_{false};
  std::optional<e2e::FrozenServer> frozen_;
  std::mutex mutex_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};
