#include "vcl16/clipbrd.h"

#include "gdi16/gdi16.h"
#include "vcl16/bitmap_file.h"
#include "vcl16/gui.h"
#include "vcl16/png_palette.h"
#include "vcl16/sysutils.h"

namespace {

// What the clipboard holds while open. Its handles belong to it until the
// next look at the selection.
struct ClipboardState {
  bool open = false;
  HBITMAP16 bitmap = 0;
  HPALETTE palette = 0;

  void Clear() {
    if (bitmap) DeleteObject(bitmap);
    if (palette) DeleteObject(palette);
    bitmap = palette = 0;
  }
};

ClipboardState& State() {
  static ClipboardState state;
  return state;
}

// image/bmp is read as a bitmap file; its colour table (as far as the file
// holds it) is the clipboard palette. Data that is no valid bitmap is no
// bitmap on the clipboard.
bool TakeBmp(std::string_view bmp, ClipboardState& state) {
  if (bmp.empty()) return false;
  vcl16::Result<vcl16::DecodedBitmap> decoded =
      vcl16::DecodeBitmapFile(reinterpret_cast<const BYTE*>(bmp.data()), bmp.size());
  if (!decoded.ok()) return false;
  state.palette = gdi16::CreatePaletteOf(std::move(decoded->colors));
  state.bitmap = gdi16::CreateBitmap(decoded->dib);
  return state.bitmap != 0;
}

// Windows' compression number for pixels held as a PNG file, whose own
// header then gives the bits per pixel.
constexpr DWORD kPngCompression = 5;

// image/png is checked whole, its image data inflated and let go: its size
// and its PLTE chunk, which is the clipboard palette. The bytes are checked
// where the module left them: a selection of hundreds of MiB is held once.
bool TakePng(std::string_view png, ClipboardState& state) {
  vcl16::Result<vcl16::PngImage> image = vcl16::ReadPng(png);
  if (!image.ok()) return false;
  gdi16::Dib dib;
  dib.header.biSize = 40;
  dib.header.biWidth = image->width;
  dib.header.biHeight = -image->height;  // PNG rows run top-down
  dib.header.biPlanes = 1;
  dib.header.biCompression = kPngCompression;
  dib.header.biClrUsed = DWORD(image->palette.size());
  state.palette = gdi16::CreatePaletteOf(std::move(image->palette));
  state.bitmap = gdi16::CreateBitmap(dib);
  return state.bitmap != 0;
}

}  // namespace

BOOL OpenClipboard(HWND16) {
  ClipboardState& state = State();
  if (state.open) return FALSE;
  state.Clear();
  state.open = true;
  if (vcl16::Gui* gui = vcl16::ConnectedGui()) {
    vcl16::GuiBytes bmp, png;
    if (!gui->ReadClipboard(&bmp, &png)) vcl16::LoseDisplay();
    const vcl16::TakenBytes bmpData(bmp), pngData(png);
    if (!TakeBmp(bmpData.View(), state)) {
      state.Clear();
      if (!TakePng(pngData.View(), state)) state.Clear();
    }
  }
  return TRUE;
}

HANDLE16 GetClipboardData(UINT uFormat) {
  const ClipboardState& state = State();
  if (!state.open) return 0;
  if (uFormat == CF_BITMAP) return state.bitmap;
  if (uFormat == CF_PALETTE) return state.palette;
  return 0;
}

BOOL CloseClipboard() {
  ClipboardState& state = State();
  if (!state.open) return FALSE;
  state.open = false;
  return TRUE;
}

namespace vcl16 {

TClipboard::~TClipboard() {
  if (FOpenRefCount > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (FOpenRefCount == 0 && !OpenClipboard(0)) throw EClipboardException("Cannot open clipboard");
  ++FOpenRefCount;
}

void TClipboard::Close() {
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

HANDLE16 TClipboard::GetAsHandle(WORD Format) {
  Open();
  HANDLE16 handle = GetClipboardData(Format);
  Close();
  return handle;
}

}  // namespace vcl16
