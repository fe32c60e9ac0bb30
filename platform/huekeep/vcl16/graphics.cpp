#include "vcl16/graphics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "gdi16/gdi16.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/clipbrd.h"
#include "vcl16/result.h"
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

// An open bitmap file, judged by what was opened: the name is opened first
// and the descriptor examined, so a name swapped between a look and the open
// can never pass as another file.
class BitmapFile {
 public:
  static Result<BitmapFile> Open(const std::string& name) {
    // O_NONBLOCK: a FIFO's open does not wait for a writer; O_NOCTTY: a
    // terminal never becomes the run's controlling terminal.
    BitmapFile file(name, open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd_ < 0) return file.CannotOpen(std::strerror(errno));
    struct stat st {};
    if (fstat(file.fd_, &st) != 0) return file.CannotOpen(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return file.CannotOpen("not a regular file");
    file.size_ = std::size_t(st.st_size);
    return file;
  }
  BitmapFile(BitmapFile&& other) noexcept
      : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  ~BitmapFile() {
    if (fd_ >= 0) close(fd_);
  }
  BitmapFile& operator=(BitmapFile&&) = delete;

  std::size_t size() const { return size_; }

  // A read of more than the largest bitmap accepted is refused.
  Result<> CheckLength(std::size_t length) const {
    if (length > kMaxReadBytes)
      return Failure{Failure::Kind::InvalidGraphic,
                     "Bitmap not supported: " + std::to_string(length) + " bytes to read"};
    return {};
  }

  // Up to `length` bytes from `offset`; fewer only where the file ends.
  Result<std::vector<BYTE>> Read(std::size_t offset, std::size_t length) const {
    TRY(CheckLength(length));
    std::vector<BYTE> data(length);
    Result<std::size_t> got = ReadInto(offset, data.data(), length);
    if (!got.ok()) return got.failure();
    data.resize(got.value());
    return data;
  }

  Result<std::size_t> ReadInto(std::size_t offset, BYTE* buffer, std::size_t length) const {
    std::size_t got = 0;
    while (got < length) {
      ssize_t n = pread(fd_, buffer + got, length - got, off_t(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        return Failure{Failure::Kind::Read,
                       "Cannot read file \"" + name_ + "\": " + std::strerror(errno)};
      if (n == 0) break;
      got += std::size_t(n);
    }
    return got;
  }

 private:
  BitmapFile(const std::string& name, int fd) : name_(name), fd_(fd) {}
  Failure CannotOpen(const std::string& why) const {
    return {Failure::Kind::Open, "Cannot open file \"" + name_ + "\": " + why};
  }
  std::string name_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

// The headers and the colour table are read at once; compressed pixels are
// walked in pieces, uncompressed rows judged by the file's size.
Result<vcl16::DecodedBitmap> DecodeFile(const BitmapFile& file) {
  Result<std::vector<BYTE>> head = file.Read(0, std::min(file.size(), kFirstRead));
  if (!head.ok()) return head.failure();
  const vcl16::ReadPlan plan = vcl16::PlanRead(head->data(), head->size(), file.size());
  // The bound on what is read holds for the compressed pixels walked too.
  TRY(file.CheckLength(plan.walked));
  if (plan.atOnce > head->size()) {
    head = file.Read(0, plan.atOnce);
    if (!head.ok()) return head.failure();
  }
  // A file that shrank since it was measured is as long as what could be read.
  std::size_t fileSize = head->size() < plan.atOnce ? head->size() : file.size();
  return vcl16::DecodeBitmapFile(head->data(), head->size(), fileSize,
                                 [&file](std::size_t offset, BYTE* buffer, std::size_t length) {
                                   return file.ReadInto(offset, buffer, length);
                                 });
}

// The bitmap in the file `name`; nothing for a file of no bytes, which holds
// no image (not the same as a broken one: the bitmap is left empty).
Result<std::optional<vcl16::DecodedBitmap>> ReadBitmapFile(const std::string& name) {
  Result<BitmapFile> file = BitmapFile::Open(name);
  if (!file.ok()) return file.failure();
  if (file->size() == 0) return std::optional<vcl16::DecodedBitmap>();
  Result<vcl16::DecodedBitmap> decoded = DecodeFile(file.value());
  if (!decoded.ok()) return decoded.failure();
  return std::optional<vcl16::DecodedBitmap>(std::move(decoded.value()));
}

// The palette of `entries`, taken over; 0 for none.
HPALETTE MakePalette(std::vector<PALETTEENTRY> entries) {
  if (entries.empty()) return 0;
  HPALETTE palette = gdi16::CreatePaletteOf(std::move(entries));
  if (!palette) throw std::bad_alloc();
  return palette;
}

}  // namespace

TBitmap::~TBitmap() {
  Replace(0, 0);
}

void TBitmap::Replace(HBITMAP16 handle, HPALETTE palette) {
  if (FHandle) DeleteObject(FHandle);
  if (FPalette) DeleteObject(FPalette);
  FHandle = handle;
  FPalette = palette;
}

void TBitmap::LoadFromFile(const std::string& FileName) {
  Result<std::optional<vcl16::DecodedBitmap>> read = ReadBitmapFile(FileName);
  if (!read.ok()) Raise(read.failure());
  if (!read.value()) {
    Replace(0, 0);
    return;
  }
  vcl16::DecodedBitmap& decoded = *read.value();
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
TPicture::~TPicture() {
  delete Bitmap;
}

TImage::TImage(TComponent* AOwner) : TComponent(AOwner), Picture(new TPicture) {}
TImage::~TImage() {
  delete Picture;
}

}  // namespace vcl16
