/*
 * Palettes and bitmaps share one table keyed by handle, so a handle names one object of either
 * kind. Creators add to it and return 0 on failure, lookups check the kind, and DeleteObject
 * erases.
 */
#include "gdi16.h"

#include <algorithm>
#include <map>
#include <new>
#include <variant>

namespace {

using Palette = std::vector<PALETTEENTRY>;
using Object = std::variant<Palette, gdi16::Dib>;

// The handle table. The tool is single-threaded, as its platform was.
std::map<HANDLE16, Object>& Objects() {
  static std::map<HANDLE16, Object> objects;
  return objects;
}

HANDLE16 Add(Object object) {
  static HANDLE16 last = 0;
  auto& objects = Objects();
  // With all 65,535 nonzero handles taken, the loop below would never end.
  if (objects.size() >= 0xFFFF) return 0;
  do {
    // After 65535 the counter wraps to 0, which means failure, so it is skipped along with handles
    // still in use.
    ++last;
  } while (last == 0 || objects.count(last));
  objects.emplace(last, std::move(object));
  return last;
}

template <class T>
T* Find(HANDLE16 handle) {
  auto& objects = Objects();
  auto found = objects.find(handle);
  // A handle of the other kind gives null too.
  return found == objects.end() ? nullptr : std::get_if<T>(&found->second);
}

}  // namespace

UINT GetPaletteEntries(HPALETTE hpal, UINT wStartIndex, UINT nEntries, PALETTEENTRY* lppe) {
  const Palette* palette = Find<Palette>(hpal);
  if (!palette || !lppe || wStartIndex >= palette->size()) return 0;
  // From 16 entries, start 10 and a request for 256 copy 6; the rest of `lppe` stays untouched.
  UINT count = std::min<UINT>(nEntries, UINT(palette->size()) - wStartIndex);
  std::copy_n(palette->begin() + wStartIndex, count, lppe);
  return count;
}

BOOL DeleteObject(HGDIOBJ16 hObject) {
  return Objects().erase(hObject) ? TRUE : FALSE;
}

namespace gdi16 {

HPALETTE CreatePaletteOf(std::vector<PALETTEENTRY> entries) {
  if (entries.empty() || entries.size() > 0xFFFF) return 0;
  try {
    return Add(std::move(entries));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

HPALETTE CopyPalette(HPALETTE palette) {
  const Palette* entries = Find<Palette>(palette);
  if (!entries) return 0;
  // The argument is copied before CreatePaletteOf is entered, outside its own try.
  try {
    return CreatePaletteOf(*entries);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

HBITMAP16 CreateBitmap(const Dib& dib) {
  // A negative height, meaning top-down rows, passes.
  if (dib.header.biWidth == 0 || dib.header.biHeight == 0) return 0;
  try {
    return Add(dib);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

const Dib* BitmapImage(HBITMAP16 bitmap) {
  return Find<Dib>(bitmap);
}

std::size_t LiveObjects() {
  return Objects().size();
}

}  // namespace gdi16
