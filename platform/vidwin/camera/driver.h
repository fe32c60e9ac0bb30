// Capture drivers: what the capture window asks of a camera. Driver N is
// entry N of the driver table (CAPTURE_DRIVERS, or the system's V4L2 devices).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/dib.h"
#include "win/result.h"

namespace camera {

// The platform's result shape (win/result.h).
using platform::Failure;
using platform::Result;

// The largest side, in pixels, of a frame a driver delivers and of an
// uncompressed camera frame the conversion reads.
constexpr int kMaxSide = 4096;

class Driver {
 public:
  virtual ~Driver() = default;
  // The current format: a BITMAPINFOHEADER followed by its colour table, if
  // any. A view of the driver's own block, valid until its next SetFormat or Grab.
  virtual std::span<const BYTE> Format() const = 0;
  // Takes the requested format, or says why not and keeps the current one.
  virtual Result<> SetFormat(const BITMAPINFOHEADER& requested) = 0;
  // Writes the newest frame, in the current format, into `frame`; returns the
  // number of bytes delivered (never more than frame.size()).
  virtual Result<std::size_t> Grab(std::span<BYTE> frame) = 0;
};

// A bottom-up BI_RGB format block: the header, then `colours` as its
// colour table (8 bits: the table the pixels index).
std::vector<BYTE> MakeFormat(int width, int height, int bitCount, std::span<const RGBQUAD> colours);

// The driver list setting (CAPTURE_DRIVERS) as the run was started with it:
// comma-separated entries, or nothing when it is not set.
using DriverList = std::optional<std::string>;

// The entries of the driver table, in order: those of `list`, or without one
// the system's V4L2 capture devices.
std::vector<std::string> DriverTable(const DriverList& list);
// Opens the driver for one entry of the table.
Result<std::unique_ptr<Driver>> OpenDriverEntry(std::string_view entry);
// Opens driver `index` of the driver table.
Result<std::unique_ptr<Driver>> OpenDriver(int index, const DriverList& list);

// From now on the table entry `entry` is served by `open`, ahead of the
// built-in kinds: how tests and fuzzing bring a driver of their own. An empty
// function withdraws it.
using DriverOpener = std::function<Result<std::unique_ptr<Driver>>()>;
void RegisterDriverEntry(const std::string& entry, DriverOpener open);

}  // namespace camera
