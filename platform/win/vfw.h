// Video for Windows: the messages, records and handles of the capture window
// (avicap32) and DrawDib (msvfw32), as far as the video window uses them (the
// calls are declared in capture/capture.h).
#pragma once

#include "win/windows.h"

constexpr UINT WM_CAP_START = WM_USER;
constexpr UINT WM_CAP_SET_CALLBACK_ERROR = WM_CAP_START + 2;
constexpr UINT WM_CAP_SET_CALLBACK_FRAME = WM_CAP_START + 5;
constexpr UINT WM_CAP_GET_USER_DATA = WM_CAP_START + 8;
constexpr UINT WM_CAP_SET_USER_DATA = WM_CAP_START + 9;
constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;
constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;
constexpr UINT WM_CAP_GET_VIDEOFORMAT = WM_CAP_START + 44;
constexpr UINT WM_CAP_SET_VIDEOFORMAT = WM_CAP_START + 45;
constexpr UINT WM_CAP_GRAB_FRAME = WM_CAP_START + 60;

// Error numbers the capture window reports through the error callback.
constexpr int IDS_CAP_OUTOFMEM = 402;
constexpr int IDS_CAP_DRIVER_ERROR = 418;

struct VIDEOHDR {
  LPBYTE lpData;         // the frame's pixel bits, in the capture window's buffer
  DWORD dwBufferLength;  // size of that buffer
  DWORD dwBytesUsed;     // bytes the driver delivered for this frame
  DWORD dwTimeCaptured;  // milliseconds since the connection was made
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD_PTR dwReserved[4];
};
using LPVIDEOHDR = VIDEOHDR*;
constexpr DWORD VHDR_DONE = 0x00000001;
constexpr DWORD VHDR_KEYFRAME = 0x00000008;

// Error callback: nID 0 clears the error, lpsz is then null.
using CAPERRORCALLBACKA = LRESULT (*)(HWND hWnd, int nID, const char* lpsz);
using CAPVIDEOCALLBACK = LRESULT (*)(HWND hWnd, LPVIDEOHDR lpVHdr);

struct HDRAWDIB__;
using HDRAWDIB = HDRAWDIB__*;
