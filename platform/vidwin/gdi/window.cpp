/*
 * Keeps the parent/child tree of windows and the set of live ones, which construction enters and
 * destruction leaves. Calls look a handle up in that set before following it, so a stale one
 * yields 0, FALSE or null.
 */
#include <algorithm>
#include <unordered_set>

#include "gdi/window.h"

namespace {
// Handles are checked against this set, so a message to a window that is gone
// answers 0 instead of touching freed memory.
std::unordered_set<HWND>& LiveWindows() {
  static std::unordered_set<HWND> live;
  return live;
}
gdi::MessageSpy& Spy() {
  static gdi::MessageSpy spy;
  return spy;
}
}  // namespace

void gdi::SetMessageSpy(MessageSpy spy) {
  Spy() = std::move(spy);
}

HWND__::HWND__(HWND parentWindow) : parent(IsWindow(parentWindow) ? parentWindow : nullptr) {
  LiveWindows().insert(this);
  if (parent) parent->children.push_back(this);
}

HWND__::~HWND__() {
  LiveWindows().erase(this);
  if (parent && IsWindow(parent)) std::erase(parent->children, this);
}

LRESULT HWND__::WndProc(UINT, WPARAM, LPARAM) {
  return 0;
}

BOOL IsWindow(HWND hWnd) {
  return hWnd && LiveWindows().contains(hWnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd) {
  return IsWindow(hWnd) ? hWnd->parent : nullptr;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Spy()) Spy()(hWnd, Msg, wParam, lParam);
  // Checked after the spy has run, since the spy may itself destroy the window.
  if (!IsWindow(hWnd)) return 0;
  return hWnd->WndProc(Msg, wParam, lParam);
}

void gdi::SetParentWindow(HWND child, HWND parent) {
  if (!IsWindow(child) || child == parent) return;
  if (child->parent && IsWindow(child->parent)) std::erase(child->parent->children, child);
  child->parent = IsWindow(parent) ? parent : nullptr;
  if (child->parent) child->parent->children.push_back(child);
}

// The loop ends because each child's destructor takes it out of this window's list; with children
// A and B, B goes first, then A, then the window.
BOOL DestroyWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  while (!hWnd->children.empty()) DestroyWindow(hWnd->children.back());
  delete hWnd;
  return TRUE;
}
