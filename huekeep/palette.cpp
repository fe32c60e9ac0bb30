#include "palette.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "gdi16/gdi16.h"
#include "mmio/mmio.h"
#include "vcl16/clipbrd.h"
#include "vcl16/graphics.h"
#include "vcl16/sysutils.h"

using namespace vcl16;

namespace {

// The palette file name names the bitmap file itself (however it is spelled:
// links, case-folding file systems), so writing it would destroy the source.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// The RIFF writing proper, into the open file `fd`, which stays open.
ResultCode WriteRiffPalette(int fd, HPALETTE Palette) {
  MMIOINFO info{};
  info.adwInfo[0] = DWORD(fd);
  HMMIO file = mmioOpen(nullptr, &info, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
  if (!file) return ResultCode(info.wErrorRet);

  MMCKINFO riff{};
  riff.cksize = 0;
  riff.fccType = mmioStringToFOURCC("PAL ", 0);
  if (MMRESULT error = mmioCreateChunk(file, &riff, MMIO_CREATERIFF)) {
    mmioClose(file, MMIO_FHOPEN);
    return ResultCode(error);
  }

  // Cleared, so that the entries past a palette of fewer than 256 colours
  // are stored as zeros.
  auto* buffer = static_cast<LOGPALETTE*>(std::calloc(1, kPaletteBufferBytes));
  if (!buffer) {
    mmioClose(file, MMIO_FHOPEN);
    return kCannotAllocatePalette;
  }
  buffer->palVersion = PALVERSION;
  buffer->palNumEntries = 256;
  GetPaletteEntries(Palette, 0, 256, buffer->palPalEntry);

  MMCKINFO data{};
  data.ckid = mmioStringToFOURCC("data", 0);
  data.cksize = kPaletteBufferBytes;
  if (MMRESULT error = mmioCreateChunk(file, &data, 0)) {
    std::free(buffer);
    mmioClose(file, MMIO_FHOPEN);
    return ResultCode(error);
  }
  if (mmioWrite(file, reinterpret_cast<const char*>(buffer), kPaletteBufferBytes) !=
      kPaletteBufferBytes) {
    std::free(buffer);
    mmioClose(file, MMIO_FHOPEN);
    return MMIOERR_CANNOTWRITE;
  }
  // Buffered data reaches the disk only now; a failure here is a failure.
  MMRESULT error = mmioAscend(file, &data, 0);
  if (!error) error = mmioAscend(file, &riff, 0);
  std::free(buffer);
  MMRESULT closed = mmioClose(file, MMIO_FHOPEN);
  return ResultCode(error ? error : closed);
}

}  // namespace

// The objects are held so that they are released on every way out, the
// failures left uncaught included.
ResultCode PaletteFromBitmapFile(const std::string& Name) {
  std::unique_ptr<TImage> Image(new (std::nothrow) TImage(nullptr));
  if (!Image) return kCannotCreateImage;
  ResultCode result;
  try {
    Image->Picture->Bitmap->LoadFromFile(Name);
  } catch (const EFOpenError&) {
    // The bitmap stays empty and says so below.
  }
  if (Image->Picture->Bitmap->Handle() == 0) {
    result = kCannotLoadBitmap;
  } else if (Image->Picture->Bitmap->Palette() == 0) {
    result = kNoPalette;
  } else if (SameFile(Name, PaletteFileName(Name))) {
    result = kWouldReplaceBitmap;
  } else {
    result = WritePaletteFile(PaletteFileName(Name), Image->Picture->Bitmap->Palette());
  }
  return result;
}

ResultCode PaletteFromClipboard(const std::string& Name) {
  std::unique_ptr<TImage> Image(new (std::nothrow) TImage(nullptr));
  if (!Image) return kCannotCreateImage;
  ResultCode result;
  std::unique_ptr<TClipboard> Clipboard(new (std::nothrow) TClipboard);
  if (!Clipboard) {
    result = kCannotCreateClipboard;
  } else {
    // Open across both questions, so that both are answered from one look at
    // the selection: each look transfers the whole image again, and its
    // owner may answer the second one differently, or not at all.
    Clipboard->Open();
    if (Clipboard->GetAsHandle(CF_BITMAP) == 0) {
      result = kNoClipboardBitmap;
    } else {
      Image->Picture->Bitmap->Assign(Clipboard.get());
      if (Image->Picture->Bitmap->Palette() == 0) {
        result = kNoPalette;
      } else {
        result = WritePaletteFile(PaletteFileName(Name), Image->Picture->Bitmap->Palette());
      }
    }
    Clipboard->Close();
  }
  Clipboard.reset();  // the clipboard object first, then the image
  return result;
}

std::string PaletteFileName(const std::string& Name) {
  // "/" separates directories here as the backslash does, so it ends the
  // search for the extension as well.
  std::size_t found = Name.find_last_of(".:\\/");
  std::string base =
      found != std::string::npos && Name[found] == '.' ? Name.substr(0, found) : Name;
  return base + ".PAL";
}

ResultCode WritePaletteFile(const std::string& FileName, HPALETTE Palette) {
  // Written into a temporary file beside the palette file and renamed over
  // it once complete, so that a failure leaves an existing palette file as it
  // was and no half-written file behind.
  mmio::Temporary temp;
  if (MMRESULT error = mmio::CreateTemporaryBeside(FileName, temp)) return ResultCode(error);
  ResultCode result = WriteRiffPalette(temp.fd, Palette);
  if (result == 0) result = ResultCode(mmio::ReplaceFile(temp, FileName));
  if (result != 0) mmio::RemoveFile(temp);
  return result;
}
