// The handles and constants of the USER and GDI calls the video window makes
// (declared in gdi/gdi.h).
#pragma once

#include "win/dib.h"
#include "win/types.h"

struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using DWORD_PTR = std::uintptr_t;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr UINT WM_USER = 0x0400;

constexpr DWORD SRCCOPY = 0x00CC0020;
