// TVideo: a windowed control that owns one capture connection, grabs single
// frames on a timer and hands each frame to its three events.
#pragma once

#include <memory>
#include <string>

#include "capture/capture.h"
#include "screen/drawdib.h"
#include "vcl/controls.h"
#include "vcl/extctrls.h"

using namespace vcl;

class EVideoError : public Exception {
 public:
  using Exception::Exception;
};

using TOnVideoFrame = std::function<void(TDateTime TimeStamp, PBitmapInfoHeader biHdr,
                                         int biHdrSize, char* biBits, int biBitsSize)>;
using TOnVideoFrameBmp = std::function<void(TDateTime TimeStamp, TBitmap* Bitmap)>;
using TOnVideoStamp = std::function<void(std::string& AValue)>;

// The capture-window messages the control sends, one small function each.
LRESULT capSetCallbackOnError(HWND hWnd, CAPERRORCALLBACKA fpProc);
LRESULT capSetCallbackOnFrame(HWND hWnd, CAPVIDEOCALLBACK fpProc);
LRESULT capGetUserData(HWND hWnd);
LRESULT capSetUserData(HWND hWnd, LPARAM lUser);
LRESULT capDriverConnect(HWND hWnd, int i);
LRESULT capDriverDisconnect(HWND hWnd);
LRESULT capGetVideoFormatSize(HWND hWnd);
LRESULT capGetVideoFormat(HWND hWnd, void* psVideoFormat, DWORD wSize);
LRESULT capSetVideoFormat(HWND hWnd, void* psVideoFormat, DWORD wSize);
LRESULT capGrabFrame(HWND hWnd);

// The callbacks registered with the capture window; each finds its control
// through the capture window's user data.
LRESULT ErrorCallback(HWND hWnd, int nErrID, const char* lpErrorText);
LRESULT FrameCallback(HWND hWnd, LPVIDEOHDR lpVHdr);

class TVideo : public TCustomControl {
 public:
  explicit TVideo(TComponent* AOwner);  // Create
  ~TVideo() override;

  void Connect(BYTE Mode, int DeviceIndex);
  void Disconnect();
  void RefreshFormat();
  bool GetFormatHeader(BITMAPINFOHEADER& Header);
  DWORD SetFormatHeader(const BITMAPINFOHEADER& Header);
  bool DrawFrame(HDC DC, int XDst, int YDst, int DXDst, int DYDst, int XSrc, int YSrc, int DXSrc,
                 int DYSrc);

  // Published properties.
  int Fps() const { return FFps; }
  void SetFps(int Value);
  bool Connected() const { return FConnected; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value) { FTransparent = Value; }
  TBrush* Brush() const { return FBrush; }
  void SetBrush(const TBrush* Value) { FBrush->Assign(Value); }
  TFont* Font() const { return FFont; }
  void SetFont(const TFont* Value) { FFont->Assign(Value); }
  TOnVideoFrame OnVideoFrame;
  TOnVideoFrameBmp OnVideoFrameBmp;
  TOnVideoStamp OnVideoStamp;

  // What the control holds, for its owner to look at.
  HWND CaptureWindow() const { return FCapWnd; }
  const char* ErrorText() const { return FErrorText; }
  const BITMAPINFOHEADER* Format() const { return FFormat.get(); }
  const TTimer* Timer() const { return FTimer; }
  TBitmap* Bitmap() const { return FBitmap; }

 protected:
  void Paint() override;

 private:
  friend LRESULT ErrorCallback(HWND, int, const char*);
  friend LRESULT FrameCallback(HWND, LPVIDEOHDR);

  void TimerTick(TObject* Sender);
  void CopyFrameToBitmap();
  void StampFrame(const std::string& StampText);
  // Bytes a complete frame of the current format takes; 0 when unknown.
  std::int64_t FrameBytes() const;
  // Bytes of the format block that drawing the frame reads: the header, and
  // for 8 bits or fewer the colour table after it.
  std::int64_t FormatBytes() const;

  bool FTransparent = false;
  TFont* FFont = nullptr;
  TBrush* FBrush = nullptr;
  TBitmap* FBitmap = nullptr;
  bool FConnected = false;
  HWND FCapWnd = nullptr;
  char FErrorText[264] = {};
  BYTE* FBits = nullptr;  // the capture window's frame buffer, borrowed
  DWORD FBitsSize = 0;    // bytes the driver delivered into it
  struct FreeBlock {
    void operator()(BITMAPINFOHEADER* p) const { ::operator delete(p); }
  };
  std::unique_ptr<BITMAPINFOHEADER, FreeBlock> FFormat;  // header and colour table
  DWORD FFormatSize = 0;
  // A frame failure after this long without one (2 s, in days) gets a box of its own.
  static constexpr TDateTime kQuietInterval = 2.0 / 86400;
  bool FFailureShown = false;  // a frame failure has had its box
  TDateTime FLastFrameFailure = 0;
  HDRAWDIB FDrawDib = nullptr;
  int FFps = 15;
  TTimer* FTimer = nullptr;
};
