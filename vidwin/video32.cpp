#include "video32.h"

#include <cstdint>
#include <cstring>

#include "vcl/forms.h"

using namespace vcl;

LRESULT capSetCallbackOnError(HWND hWnd, CAPERRORCALLBACKA fpProc) {
  return SendMessageA(hWnd, WM_CAP_SET_CALLBACK_ERROR, 0, reinterpret_cast<LPARAM>(fpProc));
}
LRESULT capSetCallbackOnFrame(HWND hWnd, CAPVIDEOCALLBACK fpProc) {
  return SendMessageA(hWnd, WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(fpProc));
}
LRESULT capGetUserData(HWND hWnd) {
  return SendMessageA(hWnd, WM_CAP_GET_USER_DATA, 0, 0);
}
LRESULT capSetUserData(HWND hWnd, LPARAM lUser) {
  return SendMessageA(hWnd, WM_CAP_SET_USER_DATA, 0, lUser);
}
// The device index travels as its low 16 bits.
LRESULT capDriverConnect(HWND hWnd, int i) {
  return SendMessageA(hWnd, WM_CAP_DRIVER_CONNECT, WORD(i), 0);
}
LRESULT capDriverDisconnect(HWND hWnd) {
  return SendMessageA(hWnd, WM_CAP_DRIVER_DISCONNECT, 0, 0);
}
LRESULT capGetVideoFormatSize(HWND hWnd) {
  return SendMessageA(hWnd, WM_CAP_GET_VIDEOFORMAT, 0, 0);
}
LRESULT capGetVideoFormat(HWND hWnd, void* psVideoFormat, DWORD wSize) {
  return SendMessageA(hWnd, WM_CAP_GET_VIDEOFORMAT, WORD(wSize),
                      reinterpret_cast<LPARAM>(psVideoFormat));
}
LRESULT capSetVideoFormat(HWND hWnd, void* psVideoFormat, DWORD wSize) {
  return SendMessageA(hWnd, WM_CAP_SET_VIDEOFORMAT, WORD(wSize),
                      reinterpret_cast<LPARAM>(psVideoFormat));
}
LRESULT capGrabFrame(HWND hWnd) {
  return SendMessageA(hWnd, WM_CAP_GRAB_FRAME, 0, 0);
}

LRESULT ErrorCallback(HWND hWnd, int nErrID, const char* lpErrorText) {
  auto* Video = reinterpret_cast<TVideo*>(capGetUserData(hWnd));
  if (!Video) return 1;
  if (nErrID == 0 || !lpErrorText) {
    Video->FErrorText[0] = '\0';
  } else {
    std::strncpy(Video->FErrorText, lpErrorText, sizeof Video->FErrorText - 1);
    Video->FErrorText[sizeof Video->FErrorText - 1] = '\0';
  }
  return 1;
}

LRESULT FrameCallback(HWND hWnd, LPVIDEOHDR lpVHdr) {
  std::string StampText;
  TDateTime TimeStamp = Now();
  auto* Video = reinterpret_cast<TVideo*>(capGetUserData(hWnd));
  if (!Video || !lpVHdr) return 1;
  Video->RefreshFormat();
  Video->FBits = lpVHdr->lpData;
  Video->FBitsSize = lpVHdr->dwBytesUsed;
  // The bits belong to the capture window: nothing below may reach past the
  // bytes the driver delivered, whatever the format claims.
  if (Video->FBitsSize < Video->FrameBytes())
    throw EVideoError(Format("The capture driver delivered %u bytes of a frame that needs %u",
                             unsigned(Video->FBitsSize), unsigned(Video->FrameBytes())));
  // Nor past the format block, where an 8-bit frame's colours are looked up.
  if (Video->FFormatSize < Video->FormatBytes())
    throw EVideoError(Format(
        "The capture driver's video format holds %u bytes, short of the %u its colour table needs",
        unsigned(Video->FFormatSize), unsigned(Video->FormatBytes())));
  bool Drawn = false;
  if (Video->OnVideoStamp) {
    Video->OnVideoStamp(StampText);
    Video->StampFrame(StampText);
    Drawn = true;
  }
  if (Video->OnVideoFrameBmp) {
    if (!Drawn) Video->CopyFrameToBitmap();
    Video->OnVideoFrameBmp(TimeStamp, Video->FBitmap);
  }
  if (Video->OnVideoFrame) {
    BITMAPINFOHEADER* Header = Video->FFormat.get();
    Video->OnVideoFrame(TimeStamp, Header, int(Header->biSize + 4 * Header->biClrUsed),
                        reinterpret_cast<char*>(Video->FBits), int(Header->biSizeImage));
  }
  return 1;
}

TVideo::TVideo(TComponent* AOwner) : TCustomControl(AOwner) {
  FBitmap = new TBitmap;
  FBrush = new TBrush;
  FFont = new TFont;
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(66);
  FTimer->SetOnTimer(MakeMethod(this, &TVideo::TimerTick));
  FFps = 15;
  FCapWnd = nullptr;
  FConnected = false;
  SetWidth(160);
  SetHeight(120);
}

TVideo::~TVideo() {
  Disconnect();
  delete FBrush;
  delete FFont;
  delete FBitmap;
  delete FTimer;
  FFormat.reset();
}

void TVideo::Connect(BYTE Mode, int DeviceIndex) {
  // A second connection first ends the earlier one, with its capture window,
  // so that no window and no driver connection is left behind.
  if (FCapWnd) {
    Disconnect();
    DestroyWindow(FCapWnd);
    FCapWnd = nullptr;
    FBits = nullptr;
    FBitsSize = 0;
  }
  FCapWnd = capCreateCaptureWindowA("", WS_CHILD, 0, 0, Width(), Height(), Handle(), 0);
  capSetUserData(FCapWnd, reinterpret_cast<LPARAM>(this));
  capSetCallbackOnError(FCapWnd, ErrorCallback);
  if (!capDriverConnect(FCapWnd, DeviceIndex))
    throw EVideoError(::Format("Can't connect to DeviceId: %d\r%s", DeviceIndex, FErrorText));
  capSetCallbackOnFrame(FCapWnd, FrameCallback);
  FDrawDib = DrawDibOpen();
  BITMAPINFOHEADER Header;
  GetFormatHeader(Header);
  SetFps(FFps);
  Header.biWidth = Width();
  Header.biHeight = Height();
  switch (Mode) {
    case 0:
      Header.biBitCount = 8;
      break;
    case 1:
      Header.biBitCount = 16;
      break;
    case 2:
      Header.biBitCount = 24;
      break;
    default:  // the driver's own depth
      break;
  }
  Header.biSize = sizeof(BITMAPINFOHEADER);
  Header.biCompression = BI_RGB;
  Header.biPlanes = 1;
  Header.biSizeImage = DWORD(DibRowBytes(Header.biWidth, Header.biBitCount) * Header.biHeight);
  Header.biXPelsPerMeter = 0;
  Header.biYPelsPerMeter = 0;
  Header.biClrUsed = 0;
  Header.biClrImportant = 0;
  if (!SetFormatHeader(Header)) throw EVideoError(FErrorText);
  RefreshFormat();
  FTimer->SetEnabled(true);
  FConnected = true;
}

void TVideo::Disconnect() {
  capDriverDisconnect(FCapWnd);
  if (FDrawDib) {
    DrawDibClose(FDrawDib);
    FDrawDib = nullptr;
  }
  FConnected = false;
}

void TVideo::RefreshFormat() {
  DWORD Size = DWORD(capGetVideoFormatSize(FCapWnd));
  FFormat.reset();
  FFormatSize = 0;
  // Every reader of the format relies on its 40-byte header being there.
  if (Size == 0) throw EVideoError("The capture driver reports no video format");
  if (Size < sizeof(BITMAPINFOHEADER))
    throw EVideoError(::Format(
        "The capture driver's video format holds %u bytes, fewer than the 40 of its header",
        unsigned(Size)));
  void* Block = ::operator new(Size);
  std::memset(Block, 0, Size);
  FFormat.reset(static_cast<BITMAPINFOHEADER*>(Block));
  FFormatSize = Size;
  capGetVideoFormat(FCapWnd, Block, Size);
}

bool TVideo::GetFormatHeader(BITMAPINFOHEADER& Header) {
  RefreshFormat();
  std::memcpy(&Header, FFormat.get(), sizeof Header);
  return true;
}

DWORD TVideo::SetFormatHeader(const BITMAPINFOHEADER& Header) {
  BYTE Block[44] = {};  // the header and one empty colour-table entry
  std::memcpy(Block, &Header, sizeof Header);
  DWORD Result = DWORD(capSetVideoFormat(FCapWnd, Block, sizeof Block));
  if (Result) RefreshFormat();
  return Result;
}

void TVideo::SetFps(int Value) {
  // 1000 div a negative rate would reach the timer as a huge unsigned interval.
  if (Value < 0)
    throw EVideoError(
        ::Format("Invalid frame rate %d: frames per second cannot be negative", Value));
  FFps = Value;
  FTimer->SetInterval(unsigned(Div(1000, Value)));
}

void TVideo::TimerTick(TObject*) {
  FTimer->SetEnabled(false);
  try {
    capGrabFrame(FCapWnd);
  } catch (...) {
    // An error inside a frame must not stop the video silently: it goes to
    // the error box, and the timer runs again once the box is closed.
    if (!Application) {
      FTimer->SetEnabled(true);
      throw;
    }
    // Frames that go on failing after a box, with no quiet interval between
    // failures, are the failure that box showed, whatever their messages: a
    // driver that fails on every frame, or on every other, cannot hold the
    // window behind boxes, where it cannot be closed.
    TDateTime Since = Now() - FLastFrameFailure;  // a clock set back counts as quiet
    if (!FFailureShown || Since < 0 || Since >= kQuietInterval) {
      Application->HandleException(this);
      FFailureShown = true;
    }
    FLastFrameFailure = Now();  // counted from the box's close
  }
  FTimer->SetEnabled(true);
}

// At run time the control paints nothing: the frames are its owner's to draw.
void TVideo::Paint() {}

std::int64_t TVideo::FrameBytes() const {
  if (!FFormat || FFormat->biCompression != BI_RGB) return 0;
  // A frame bigger than any buffer comes out as INT64_MAX.
  return DibImageBytes(*FFormat, INT64_MAX);
}

std::int64_t TVideo::FormatBytes() const {
  if (!FFormat) return 0;
  if (FFormat->biBitCount > 8) return sizeof(BITMAPINFOHEADER);
  std::int64_t Implied = std::int64_t(1) << FFormat->biBitCount;
  std::int64_t Colours =
      FFormat->biClrUsed == 0 || FFormat->biClrUsed > Implied ? Implied : FFormat->biClrUsed;
  return std::int64_t(FFormat->biSize) + 4 * Colours;
}

void TVideo::CopyFrameToBitmap() {
  const BITMAPINFOHEADER* Header = FFormat.get();
  FBitmap->SetWidth(Header->biWidth);
  FBitmap->SetHeight(Header->biHeight);
  StretchDIBits(FBitmap->Canvas()->Handle(), 0, 0, Header->biWidth, Header->biHeight, 0, 0,
                Header->biWidth, Header->biHeight, FBits,
                reinterpret_cast<const BITMAPINFO*>(Header), DIB_RGB_COLORS, SRCCOPY);
}

void TVideo::StampFrame(const std::string& StampText) {
  CopyFrameToBitmap();
  TCanvas* Canvas = FBitmap->Canvas();
  Canvas->Font()->Assign(FFont);
  if (FTransparent)
    Canvas->Brush()->SetStyle(bsClear);
  else
    Canvas->Brush()->Assign(FBrush);
  Canvas->TextOut(0, 0, StampText);
  // Read back no more rows than the delivered bytes hold.
  std::int64_t RowBytes = DibRowBytes(FFormat->biWidth, FFormat->biBitCount);
  std::int64_t Lines =
      RowBytes > 0 ? std::min<std::int64_t>(FFormat->biHeight, FBitsSize / RowBytes) : 0;
  if (Lines <= 0) return;
  GetDIBits(Canvas->Handle(), FBitmap->Handle(), 0, UINT(Lines), FBits,
            reinterpret_cast<BITMAPINFO*>(FFormat.get()), DIB_RGB_COLORS);
}

bool TVideo::DrawFrame(HDC DC, int XDst, int YDst, int DXDst, int DYDst, int XSrc, int YSrc,
                       int DXSrc, int DYSrc) {
  // Only a frame whose bits are all there is drawn.
  if (!FFormat || !FBits || FBitsSize < FrameBytes() || FFormatSize < FormatBytes()) return false;
  return DrawDibDraw(FDrawDib, DC, XDst, YDst, DXDst, DYDst, FFormat.get(), FBits, XSrc, YSrc,
                     DXSrc, DYSrc, 0) != FALSE;
}
