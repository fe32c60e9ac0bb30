// The USER and GDI calls the video window makes: window handles and messages,
// device contexts, and the two DIB transfers.
#pragma once

#include "win/windows.h"

// Synchronous: returns the window's answer, or 0 for a handle that is not a window.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Destroys the window and, first, all its children.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
HWND GetParent(HWND hWnd);

// Copies a rectangle of a DIB onto a device context, stretching it to the
// destination. As on Windows, for a bottom-up DIB ySrc counts from the bottom
// row. Returns the number of scan lines copied, 0 on failure. Only SRCCOPY and
// DIB_RGB_COLORS with BI_RGB formats of 8, 16, 24 or 32 bits are supported.
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                  int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                  UINT iUsage, DWORD rop);

// Reads scan lines of a bitmap into a DIB of the format in lpbmi; scan line 0
// is the bottom row for a bottom-up DIB. Returns the lines copied, 0 on failure.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO* lpbmi,
              UINT usage);
