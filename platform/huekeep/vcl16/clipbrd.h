// The clipboard: the X11 CLIPBOARD selection, read by the Qt module (loaded
// only when a run asks for the clipboard) over an X connection of its own,
// with a bound on the bytes and on every wait. A bitmap is on it when its owner offers
// image/bmp (or an alias) or image/png; image/bmp is preferred and read as a
// bitmap file, whose colour table becomes CF_PALETTE; a PNG's PLTE chunk does
// the same. Without a display the clipboard is empty.
#pragma once

#include "win/win16.h"

// Takes a fresh look at the selection. FALSE when the clipboard is open already.
BOOL OpenClipboard(HWND16 hWndNewOwner);
// CF_BITMAP or CF_PALETTE of the open clipboard; 0 when it holds none (or is
// not open). The handle belongs to the clipboard: copy it, do not free it.
HANDLE16 GetClipboardData(UINT uFormat);
BOOL CloseClipboard();

namespace vcl16 {

class TClipboard {
 public:
  TClipboard() = default;
  ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // Opens and closes the clipboard around the call. Open throws
  // EClipboardException when the clipboard cannot be opened. Calls nest.
  void Open();
  void Close();
  HANDLE16 GetAsHandle(WORD Format);

 private:
  int FOpenRefCount = 0;
};

}  // namespace vcl16
