// Moving a resizable dialog's controls with the edges they are anchored to.
#include "winkit/anchored_layout.h"

#include <algorithm>

namespace winkit {
namespace {

// Lays out child windows from recorded rectangles instead of their current positions, so repeated
// resizing adds no error. Capture fills the list and clears all anchors, so it comes first and the
// anchor rules after it. Apply then shifts or stretches each anchored child by the client area's
// growth over the minimum size. Scale only recomputes the records; the windows move at the next
// Apply.
BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  auto* children = reinterpret_cast<std::vector<HWND>*>(context);
  children->push_back(child);
  return TRUE;
}

}  // namespace

void AnchoredLayout::Capture(HWND dialogWindow) {
  dialog = dialogWindow;
  children.clear();
  RECT client{};
  GetClientRect(dialog, &client);
  capturedClient = SIZE{client.right, client.bottom};
  minimumClient = capturedClient;
  std::vector<HWND> windows;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    if (GetParent(window) != dialog) continue;  // a combo box's own edit, and the like
    RECT place{};
    GetWindowRect(window, &place);
    // Two points convert the whole rectangle from screen to client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    children.push_back(Child{window, GetDlgCtrlID(window), place, place, 0});
  }
}

// Replaces the child's flags instead of adding to them, so when rules overlap the last call wins.
// Children sharing an id all get the rule.
void AnchoredLayout::Anchor(int controlId, unsigned anchors) {
  for (Child& child : children) {
    if (child.id == controlId) child.anchors = anchors;
  }
}

void AnchoredLayout::AnchorBelow(int top, unsigned anchors) {
  for (Child& child : children) {
    if (child.captured.top >= top) child.anchors = anchors;
  }
}

void AnchoredLayout::AnchorRightOf(int left, int top, unsigned anchors) {
  for (Child& child : children) {
    if (child.place.left >= left && child.place.top >= top) child.anchors = anchors;
  }
}

void AnchoredLayout::Apply() const {
  if (dialog == nullptr || children.empty()) return;
  RECT client{};
  GetClientRect(dialog, &client);
  // Clamped so that growth is never negative: with a minimum width of 800, a client of 1000 gives
  // 200 and one of 700 gives 0.
  const int dx = std::max<int>(client.right, minimumClient.cx) - minimumClient.cx;
  const int dy = std::max<int>(client.bottom, minimumClient.cy) - minimumClient.cy;
  HDWP moves = BeginDeferWindowPos(static_cast<int>(children.size()));
  for (const Child& child : children) {
    if (child.anchors == 0) continue;
    RECT place = child.place;
    if (child.anchors & kAnchorMoveX) OffsetRect(&place, dx, 0);
    if (child.anchors & kAnchorMoveY) OffsetRect(&place, 0, dy);
    // Only the far edge moves: 10 to 110 becomes 10 to 310 when dx is 200.
    if (child.anchors & kAnchorGrowX) place.right += dx;
    if (child.anchors & kAnchorGrowY) place.bottom += dy;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (moves != nullptr) {
      // The call may return a different handle, so the result must replace the old one. Without a
      // handle, children are moved one at a time below.
      moves = DeferWindowPos(moves, child.window, nullptr, place.left, place.top, place.right - place.left,
                             place.bottom - place.top, flags);
    } else {
      SetWindowPos(child.window, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, flags);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  InvalidateRect(dialog, nullptr, TRUE);
}

// Edges are scaled, not widths, so controls that shared an edge still share it. MulDiv rounds to
// nearest: 101 at 144/96 is 151.5 and becomes 152. A denominator of zero or less changes nothing.
void AnchoredLayout::Scale(int numerator, int denominator) {
  if (denominator <= 0) return;
  auto scaled = [&](LONG value) { return static_cast<LONG>(MulDiv(value, numerator, denominator)); };
  minimumClient = SIZE{scaled(capturedClient.cx), scaled(capturedClient.cy)};
  for (Child& child : children) {
    child.place = RECT{scaled(child.captured.left), scaled(child.captured.top), scaled(child.captured.right),
                       scaled(child.captured.bottom)};
  }
}

}  // namespace winkit
