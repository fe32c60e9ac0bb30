// The capture window: a hidden child window that owns one driver connection
// and the frame buffer, and answers the capture messages synchronously.
#include <chrono>
#include <cstring>
#include <string>

#include "camera/driver.h"
#include "capture/capture.h"
#include "gdi/window.h"

namespace {

// Frames larger than this are refused rather than allocated.
constexpr std::size_t kMaxFrameBytes = 64u << 20;

camera::DriverList& HandedDown() {
  static camera::DriverList list;
  return list;
}

class CaptureWindow final : public HWND__ {
 public:
  CaptureWindow(HWND parent, camera::DriverList list) : HWND__(parent), list_(std::move(list)) {}

  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CAP_SET_CALLBACK_ERROR:
        onError_ = reinterpret_cast<CAPERRORCALLBACKA>(lParam);
        return TRUE;
      case WM_CAP_SET_CALLBACK_FRAME:
        onFrame_ = reinterpret_cast<CAPVIDEOCALLBACK>(lParam);
        return TRUE;
      case WM_CAP_GET_USER_DATA:
        return userData_;
      case WM_CAP_SET_USER_DATA:
        userData_ = lParam;
        return TRUE;
      case WM_CAP_DRIVER_CONNECT:
        return Connect(int(wParam));
      case WM_CAP_DRIVER_DISCONNECT:
        driver_.reset();
        return TRUE;
      case WM_CAP_GET_VIDEOFORMAT:
        return GetFormat(wParam, reinterpret_cast<BYTE*>(lParam));
      case WM_CAP_SET_VIDEOFORMAT:
        return SetFormat(wParam, reinterpret_cast<const BYTE*>(lParam));
      case WM_CAP_GRAB_FRAME:
        return Grab();
      default:
        return 0;
    }
  }

 private:
  void ReportError(int id, const std::string& text) {
    if (onError_) onError_(this, id, text.c_str());
  }
  // Each operation that can fail starts by clearing the last error.
  void ClearError() {
    if (onError_) onError_(this, 0, nullptr);
  }

  LRESULT Connect(int index) {
    ClearError();
    driver_.reset();
    auto opened = camera::OpenDriver(index, list_);
    if (!opened.ok()) {
      ReportError(IDS_CAP_DRIVER_ERROR, opened.failure().text);
      return FALSE;
    }
    driver_ = std::move(opened.value());
    connectedAt_ = std::chrono::steady_clock::now();
    return TRUE;
  }

  LRESULT GetFormat(WPARAM size, BYTE* block) {
    if (!driver_) return 0;
    std::span<const BYTE> format = driver_->Format();
    if (size == 0) return LRESULT(format.size());
    if (!block) return 0;
    std::size_t n = std::min<std::size_t>(size, format.size());
    std::memcpy(block, format.data(), n);
    return LRESULT(n);
  }

  LRESULT SetFormat(WPARAM size, const BYTE* block) {
    if (!driver_) return FALSE;
    ClearError();
    if (!block || size < sizeof(BITMAPINFOHEADER)) {
      ReportError(IDS_CAP_DRIVER_ERROR, "The video format block holds fewer than 40 bytes");
      return FALSE;
    }
    BITMAPINFOHEADER header;
    std::memcpy(&header, block, sizeof header);
    if (auto set = driver_->SetFormat(header); !set.ok()) {
      ReportError(IDS_CAP_DRIVER_ERROR, set.failure().text);
      return FALSE;
    }
    return TRUE;
  }

  LRESULT Grab() {
    if (!driver_) return FALSE;
    ClearError();
    std::span<const BYTE> format = driver_->Format();
    if (format.size() < sizeof(BITMAPINFOHEADER)) {
      ReportError(IDS_CAP_DRIVER_ERROR, "The capture driver reports no usable video format");
      return FALSE;
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, format.data(), sizeof h);
    const std::int64_t limit = std::int64_t(kMaxFrameBytes) + 1;
    std::int64_t bytes = std::max<std::int64_t>(h.biSizeImage, DibImageBytes(h, limit));
    if (bytes <= 0 || std::size_t(bytes) > kMaxFrameBytes) {
      ReportError(IDS_CAP_OUTOFMEM,
                  "The capture driver's frame of " +
                      (bytes >= limit ? "more than " + std::to_string(kMaxFrameBytes)
                                      : std::to_string(bytes)) +
                      " bytes is not a size this window can hold");
      return FALSE;
    }
    buffer_.resize(std::size_t(bytes));
    auto grabbed = driver_->Grab(buffer_);
    if (!grabbed.ok()) {
      ReportError(IDS_CAP_DRIVER_ERROR, grabbed.failure().text);
      return FALSE;
    }
    VIDEOHDR header{};
    header.lpData = buffer_.data();
    header.dwBufferLength = DWORD(buffer_.size());
    header.dwBytesUsed = DWORD(std::min(grabbed.value(), buffer_.size()));
    header.dwTimeCaptured = DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - connectedAt_)
                                      .count());
    header.dwFlags = VHDR_DONE | VHDR_KEYFRAME;
    // The frame callback may throw (a frame handler's error): the exception
    // passes out of this window to whoever sent the grab, and nothing here
    // needs undoing, as the buffer stays for the next frame.
    if (onFrame_) onFrame_(this, &header);
    return TRUE;
  }

  const camera::DriverList list_;
  CAPERRORCALLBACKA onError_ = nullptr;
  CAPVIDEOCALLBACK onFrame_ = nullptr;
  LRESULT userData_ = 0;
  std::unique_ptr<camera::Driver> driver_;
  std::vector<BYTE> buffer_;  // the frame's bits; lent to the frame callback
  std::chrono::steady_clock::time_point connectedAt_;
};

}  // namespace

HWND capCreateCaptureWindowA(const char*, DWORD dwStyle, int, int, int, int, HWND hwndParent, int) {
  // A visible capture window (preview) is not supported: frames are only grabbed.
  if (dwStyle & WS_VISIBLE) return nullptr;
  // The window must be a child, so that it goes with its parent.
  if (!(dwStyle & WS_CHILD) || !IsWindow(hwndParent)) return nullptr;
  return new CaptureWindow(hwndParent, HandedDown());
}

void capture::UseDriverList(std::optional<std::string> list) {
  HandedDown() = std::move(list);
}
