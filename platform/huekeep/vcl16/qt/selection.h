// The CLIPBOARD selection, read over an X connection of its own with a bound
// on what an owner may send and on every wait. Qt's clipboard has neither: an
// incremental transfer that never ends grows in memory until Qt gives up.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcl16 {

// More than any bitmap the reader takes: 256 MiB of pixels, and a MiB for
// its headers and colour table. An owner that sends more sends no bitmap.
constexpr std::size_t kMaxSelectionBytes = (std::size_t(256) << 20) + (std::size_t(1) << 20);

class Selection {
 public:
  Selection();  // connects to the display DISPLAY names
  ~Selection();
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  // The targets the owner offers; none without an owner or a connection.
  std::vector<std::string> Targets();
  // The owner's data as `target`; nothing when it refuses or breaks off,
  // sends more than `limit` bytes, or takes more than 5 s for an answer or
  // 30 s for the whole, or when the display goes away.
  std::optional<std::string> Read(const std::string& target, std::size_t limit = kMaxSelectionBytes);
  // Whether the display went away meanwhile; nothing more is read then.
  bool Lost() const;

 private:
  struct Connection;  // Xlib's, kept out of this header: its macros clash with Qt's
  std::unique_ptr<Connection> x_;
};

}  // namespace vcl16
