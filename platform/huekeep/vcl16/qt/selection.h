// The CLIPBOARD selection, read over an X connection of its own with a bound
// on what an owner may send and on the whole read. Qt's clipboard has
// neither: an incremental transfer that never ends grows in memory until Qt
// gives up.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vcl16/gui.h"

namespace vcl16 {

// More than any bitmap the reader takes: 256 MiB of pixels, and a MiB for
// its headers and colour table. An owner that sends more sends no bitmap.
constexpr std::size_t kMaxSelectionBytes = (std::size_t(256) << 20) + (std::size_t(1) << 20);
// How long the owner may take for one answer, and the whole read for all.
constexpr std::chrono::seconds kSelectionAnswerBound{5};
constexpr std::chrono::seconds kSelectionReadBound{30};

// Bytes in malloc'ed memory, grown in place, handed over without a copy.
class SelectionBytes {
 public:
  SelectionBytes() = default;
  SelectionBytes(SelectionBytes&& other) noexcept
      : bytes_(other.Release()), capacity_(other.capacity_) {}
  SelectionBytes& operator=(SelectionBytes&&) = delete;
  ~SelectionBytes();

  std::size_t size() const { return bytes_.size; }
  const unsigned char* data() const { return bytes_.data; }
  // False when memory runs out.
  bool Append(const unsigned char* data, std::size_t size);
  bool Reserve(std::size_t size);
  void Clear() { bytes_.size = 0; }
  // The bytes, for the receiver to free.
  GuiBytes Release();

 private:
  GuiBytes bytes_;
  std::size_t capacity_ = 0;
};

class Selection {
 public:
  // Connects to the display DISPLAY names. The read is bounded from here on:
  // every X call of it, the connection's own included, ends by
  // kSelectionReadBound, also on a server another client holds grabbed.
  Selection();
  ~Selection();
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  // Those of `wanted` that the owner offers, in the order of `wanted`; none
  // without an owner or a connection.
  std::vector<std::string> Offered(const std::vector<std::string>& wanted);
  // The owner's data as `target`; nothing when it refuses or breaks off,
  // sends more than `limit` bytes, takes longer than kSelectionAnswerBound for
  // an answer, or the read's bound has passed, or the display went away.
  std::optional<SelectionBytes> Read(const std::string& target,
                                     std::size_t limit = kMaxSelectionBytes);
  // Whether the display went away meanwhile; nothing more is read then. A
  // read that ran out of time is not a display lost.
  bool Lost() const;

 private:
  struct Connection;  // Xlib's, kept out of this header: its macros clash with Qt's
  std::unique_ptr<Connection> x_;
};

}  // namespace vcl16
