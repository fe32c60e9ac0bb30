// Platform-internal: what a window handle is, and the calls on windows that
// the platform's own parts make. Never included by program code.
#pragma once

#include <functional>
#include <vector>

#include "gdi/gdi.h"

// A window: a node in the parent/child tree that answers messages. Destroying
// a window destroys its children first.
struct HWND__ {
  explicit HWND__(HWND parent);
  virtual ~HWND__();
  HWND__(const HWND__&) = delete;
  HWND__& operator=(const HWND__&) = delete;
  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND parent;
  std::vector<HWND> children;
};

namespace gdi {

// Moves a window under another parent (or none), as a control does when it
// changes its parent; its children move with it.
void SetParentWindow(HWND child, HWND parent);

// Hears every message sent to a window, before the window answers it (a
// message spy for tests); an empty function stops listening.
using MessageSpy = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
void SetMessageSpy(MessageSpy spy);

}  // namespace gdi
