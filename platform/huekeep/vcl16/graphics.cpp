#include "vcl16/graphics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gdi16/gdi16.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/clipbrd.h"
#include "vcl16/sysutils.h"

namespace vcl16 {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner) std::erase(FOwner->FComponents, this);
}

namespace {

// No more of a file than the biggest bitmap accepted (pixels plus the largest
// colour table) is read at once, nor walked through for compressed pixels.
constexpr std::size_t kMaxReadBytes = vcl16::kMaxPixelBytes + (std::size_t(1) << 20);
// What is read first: enough for the headers and colour table of nearly every file.
constexpr std::size_t kFirstRead = 8 << 10;

// An open bitmap file.
class BitmapFile {
 public:
  explicit BitmapFile(const std::string& name) : name_(name) {
    struct stat st {};
    // Checked before the open too: opening a device can have effects of its own.
    if (stat(name.c_str(), &st) != 0) CannotOpen(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) CannotOpen("not a regular file");
    fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) CannotOpen(std::strerror(errno));
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd_);
      CannotOpen("not a regular file");
    }
    size_ = std::size_t(st.st_size);
  }
  ~BitmapFile() { close(fd_); }
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;

  std::size_t size() const { return size_; }

  // A read of more than the largest bitmap accepted is refused.
  void CheckLength(std::size_t length) const {
    if (length > kMaxReadBytes)
      throw EInvalidGraphic("Bitmap not supported: " + std::to_string(length) + " bytes to read");
  }

  // Up to `length` bytes from `offset`; fewer only where the file ends.
  std::vector<BYTE> Read(std::size_t offset, std::size_t length) const {
    CheckLength(length);
    std::vector<BYTE> data(length);
    data.resize(ReadInto(offset, data.data(), length));
    return data;
  }

  std::size_t ReadInto(std::size_t offset, BYTE* buffer, std::size_t length) const {
    std::size_t got = 0;
    while (got < length) {
      ssize_t n = pread(fd_, buffer + got, length - got, off_t(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EReadError("Cannot read file \"" + name_ + "\": " + std::strerror(errno));
      if (n == 0) break;
      got += std::size_t(n);
    }
    return got;
  }

 private:
  [[noreturn]] void CannotOpen(const std::string& why) const {
    throw EFOpenError("Cannot open file \"" + name_ + "\": " + why);
  }
  std::string name_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

// The headers and the colour table are read at once; compressed pixels are
// walked in pieces, uncompressed rows judged by the file's size.
vcl16::DecodedBitmap DecodeFile(const BitmapFile& file) {
  std::vector<BYTE> head = file.Read(0, std::min(file.size(), kFirstRead));
  const vcl16::ReadPlan plan = vcl16::PlanRead(head.data(), head.size(), file.size());
  // Compressed pixels are walked to the file's end, so the bound on what is
  // read holds for the whole file.
  if (plan.walkToEnd) file.CheckLength(file.size());
  if (plan.atOnce > head.size()) head = file.Read(0, plan.atOnce);
  // A file that shrank since it was measured is as long as what could be read.
  std::size_t fileSize = head.size() < plan.atOnce ? head.size() : file.size();
  return vcl16::DecodeBitmapFile(head.data(), head.size(), fileSize,
                                 [&file](std::size_t offset, BYTE* buffer, std::size_t length) {
                                   return file.ReadInto(offset, buffer, length);
                                 });
}

// The palette of `entries`, taken over; 0 for none.
HPALETTE MakePalette(std::vector<PALETTEENTRY> entries) {
  if (entries.empty()) return 0;
  HPALETTE palette = gdi16::CreatePaletteOf(std::move(entries));
  if (!palette) throw std::bad_alloc();
  return palette;
}

}  // namespace

TBitmap::~TBitmap() { Replace(0, 0); }

void TBitmap::Replace(HBITMAP16 handle, HPALETTE palette) {
  if (FHandle) DeleteObject(FHandle);
  if (FPalette) DeleteObject(FPalette);
  FHandle = handle;
  FPalette = palette;
}

void TBitmap::LoadFromFile(const std::string& FileName) {
  vcl16::DecodedBitmap decoded;
  {
    BitmapFile file(FileName);
    // A file of no bytes holds no image, which is not the same as a broken one:
    // the bitmap is left empty.
    if (file.size() == 0) {
      Replace(0, 0);
      return;
    }
    decoded = DecodeFile(file);
  }
  HPALETTE palette = vcl16::HasFilePalette(decoded) ? MakePalette(std::move(decoded.colors)) : 0;
  HBITMAP16 handle = gdi16::CreateBitmap(decoded.dib);
  if (!handle) {
    if (palette) DeleteObject(palette);
    throw std::bad_alloc();
  }
  Replace(handle, palette);
}

void TBitmap::Assign(TClipboard* Source) {
  Source->Open();
  struct Closer {
    TClipboard* clipboard;
    ~Closer() { clipboard->Close(); }
  } closer{Source};
  const gdi16::Dib* image = gdi16::BitmapImage(HBITMAP16(GetClipboardData(CF_BITMAP)));
  if (!image) throw EInvalidGraphic("No bitmap on the clipboard");
  HPALETTE palette = 0;
  if (HPALETTE source = HPALETTE(GetClipboardData(CF_PALETTE))) {
    palette = gdi16::CopyPalette(source);
    if (!palette) throw std::bad_alloc();
  }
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

}  // namespace vcl16
