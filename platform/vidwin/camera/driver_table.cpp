/*
 * Turns the driver setting, or the system's capture devices when there is none, into an ordered
 * list of entry strings and opens one of them by its position. Opening by index rebuilds the list
 * each time, so an index counts against the devices present at that call. The chosen string goes
 * first to the openers registered at run time, then to the built-in kinds in order. Failures
 * travel back as result values with a text.
 */
#include <cstring>
#include <map>

#include "camera/driver.h"
#include "camera/synthetic.h"
#include "camera/v4l2_driver.h"

namespace camera {

namespace {

Result<std::unique_ptr<Driver>> OpenSyntheticEntry(std::string_view entry) {
  auto options = ParseSyntheticEntry(entry);
  if (!options.ok()) return options.failure();
  return OpenSynthetic(options.value());
}

Result<std::unique_ptr<Driver>> OpenV4l2Entry(std::string_view entry) {
  return OpenV4l2(std::string(entry), RealV4l2Device());
}

// Plain function pointers suffice because the lambdas in the table capture nothing, which also
// lets the table be a compile-time constant.
struct DriverKind {
  bool (*claims)(std::string_view entry);
  Result<std::unique_ptr<Driver>> (*open)(std::string_view entry);
};

// Which driver serves an entry of the table, first match wins.
constexpr DriverKind kDriverKinds[] = {
    // the built-in test pattern, with its fault options
    {[](std::string_view e) { return e == "synthetic" || e.starts_with("synthetic:"); },
     OpenSyntheticEntry},
    // a V4L2 device node such as /dev/video0
    {[](std::string_view e) { return e.starts_with("/"); }, OpenV4l2Entry},
};

// The transparent std::less<> lets a string_view be looked up without building a std::string
// first.
std::map<std::string, DriverOpener, std::less<>>& Registered() {
  static std::map<std::string, DriverOpener, std::less<>> registered;
  return registered;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<BYTE> MakeFormat(int width, int height, int bitCount,
                             std::span<const RGBQUAD> colours) {
  std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + colours.size_bytes());
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bitCount);
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(DibRowBytes(width, bitCount) * height);
  // In this header zero means a full table at 8 bits, so an 8-bit format needs its colours passed
  // in.
  h.biClrUsed = DWORD(colours.size());
  std::memcpy(block.data(), &h, sizeof h);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!colours.empty()) std::memcpy(block.data() + sizeof h, colours.data(), colours.size_bytes());
  return block;
}

std::vector<std::string> DriverTable(const DriverList& list) {
  // A list that is set but empty does not get here: it gives an empty table.
  if (!list) return V4l2CaptureDevices(RealV4l2Device());
  std::vector<std::string> table;
  std::string_view rest = *list;
  while (!rest.empty()) {
    std::string_view entry = rest.substr(0, rest.find(','));
    // The extra one skips the comma; the minimum covers the last entry, which has none. For "a, b"
    // this removes 2 characters, then the remaining 2 rather than 3.
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    entry = Trim(entry);
    // Blank entries take no index: in "a,,b", b is driver 1.
    if (!entry.empty()) table.emplace_back(entry);
  }
  return table;
}

Result<std::unique_ptr<Driver>> OpenDriverEntry(std::string_view entry) {
  // An exact match decides: if the registered opener fails, its failure is returned and no
  // built-in kind is tried.
  if (auto found = Registered().find(entry); found != Registered().end()) return found->second();
  for (const DriverKind& kind : kDriverKinds)
    if (kind.claims(entry)) return kind.open(entry);
  return Failure{"The capture driver entry '" + std::string(entry) +
                 "' is neither 'synthetic' nor a device path"};
}

Result<std::unique_ptr<Driver>> OpenDriver(int index, const DriverList& list) {
  std::vector<std::string> table = DriverTable(list);
  if (index < 0 || std::size_t(index) >= table.size()) {
    std::string where = list ? "in CAPTURE_DRIVERS" : "among the system's V4L2 capture devices";
    // An empty list is most often a first run on a machine without a camera.
    return Failure{
        "There is no capture driver " + std::to_string(index) + " " + where + " (" +
        std::to_string(table.size()) + " found)" +
        (table.empty() ? "; CAPTURE_DRIVERS=synthetic gives the built-in test pattern" : "")};
  }
  return OpenDriverEntry(table[std::size_t(index)]);
}

void RegisterDriverEntry(const std::string& entry, DriverOpener open) {
  if (open)
    Registered()[entry] = std::move(open);
  else
    Registered().erase(entry);
}

}  // namespace camera
