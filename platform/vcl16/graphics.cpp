/*
 * Keeps the ownership tree of components and the bitmap that an image carries, which is filled
 * from a file or from the clipboard. Both ways in follow the same course: fetch the source, build
 * a palette and a bitmap handle, then hand the two to Replace, which frees the old pair. Since
 * Replace comes last, a failure on the way leaves the previous bitmap in place. An image owns its
 * picture, which owns its bitmap.
 */
#include "vcl16/graphics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "gdi16/gdi16.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/clipbrd.h"
#include "vcl16/sysutils.h"

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

// A deleted child erases itself from this list in its own destructor, which is what ends the loop;
// deletion runs from the last added to the first.
TComponent::~TComponent() {
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner) std::erase(FOwner->FComponents, this);
}

namespace {

[[noreturn]] void CannotOpen(const std::string& name, const std::string& why) {
  throw EFOpenError("Cannot open file \"" + name + "\": " + why);
}

// A file larger than the biggest bitmap accepted (pixels plus the largest
// colour table) cannot be one, so it is not read into memory.
constexpr off_t kMaxFileBytes = off_t(vcl16::kMaxPixelBytes) + (off_t(1) << 20);

std::vector<BYTE> ReadWholeFile(const std::string& name) {
  struct stat st {};
  // Checked before the open too: opening a device can have effects of its own.
  if (stat(name.c_str(), &st) != 0) CannotOpen(name, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) CannotOpen(name, "not a regular file");
  // O_NONBLOCK keeps the open from hanging should the name have come to mean a pipe since the
  // check above.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) CannotOpen(name, std::strerror(errno));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
  // Repeated on the open descriptor, as the path may name another file by now.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) CannotOpen(name, "not a regular file");
  if (st.st_size > kMaxFileBytes) throw EInvalidGraphic("Bitmap not supported: file of " +
                                                        std::to_string(st.st_size) + " bytes");
  std::vector<BYTE> data(std::size_t(st.st_size));
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Cannot read file \"" + name + "\": " + std::strerror(errno));
    if (n == 0) break;  // the file shrank meanwhile: what is there is what counts
    got += std::size_t(n);
  }
  data.resize(got);
  return data;
}

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
  if (entries.empty()) return 0;
  HPALETTE palette = gdi16::CreatePaletteOf(entries);
  if (!palette) throw std::bad_alloc();
  return palette;
}

std::vector<PALETTEENTRY> EntriesOf(HPALETTE palette) {
  // Room for 65536 entries, then cut to the number returned; with none, MakePalette yields 0.
  std::vector<PALETTEENTRY> entries(0x10000);
  entries.resize(GetPaletteEntries(palette, 0, UINT(entries.size()), entries.data()));
  return entries;
}

}  // namespace

TBitmap::~TBitmap() { Replace(0, 0); }

// Takes over both handles, 0 meaning none. They must not be the ones already held, as those are
// deleted first.
void TBitmap::Replace(HBITMAP16 handle, HPALETTE palette) {
  if (FHandle) DeleteObject(FHandle);
  if (FPalette) DeleteObject(FPalette);
  FHandle = handle;
  FPalette = palette;
}

void TBitmap::LoadFromFile(const std::string& FileName) {
  std::vector<BYTE> file = ReadWholeFile(FileName);
  vcl16::DecodedBitmap decoded = vcl16::DecodeBitmapFile(file.data(), file.size());
  file = {};
  // The palette is derived before the next line moves the pixels out of decoded.
  HPALETTE palette = MakePalette(vcl16::FilePalette(decoded));
  HBITMAP16 handle = gdi16::CreateBitmap(std::move(decoded.dib));
  if (!handle) {
    if (palette) DeleteObject(palette);
    throw std::bad_alloc();
  }
  Replace(handle, palette);
}

void TBitmap::Assign(TClipboard* Source) {
  Source->Open();
  // Closes the clipboard on the throwing paths too, and only after image has been used.
  struct Closer {
    TClipboard* clipboard;
    ~Closer() { clipboard->Close(); }
  } closer{Source};
  const gdi16::Dib* image = gdi16::BitmapImage(HBITMAP16(GetClipboardData(CF_BITMAP)));
  if (!image) throw EInvalidGraphic("No bitmap on the clipboard");
  HPALETTE palette = MakePalette(EntriesOf(HPALETTE(GetClipboardData(CF_PALETTE))));
  HBITMAP16 handle = gdi16::CreateBitmap(*image);
  if (!handle) {
    if (palette) DeleteObject(palette);
    throw std::bad_alloc();
  }
  Replace(handle, palette);
}

TPicture::TPicture() : Bitmap(new TBitmap) {}
TPicture::~TPicture() { delete Bitmap; }

TImage::TImage(TComponent* AOwner) : TComponent(AOwner), Picture(new TPicture) {}
TImage::~TImage() { delete Picture; }
