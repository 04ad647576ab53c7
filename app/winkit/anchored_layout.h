// Keeps a resizable dialog's controls in place as it changes size: each control follows the edges it is
// anchored to, measured from where the template put it.
#pragma once

#include <windows.h>

#include <vector>

namespace winkit {

enum Anchor : unsigned {
  kAnchorMoveX = 1,    // keeps its distance to the right edge
  kAnchorMoveY = 2,    // keeps its distance to the bottom edge
  kAnchorGrowX = 4,    // keeps both horizontal distances: grows with the width
  kAnchorGrowY = 8,    // grows with the height
};

class AnchoredLayout {
 public:
  // Records every child's place and the client size; call once the dialog has its template size.
  void Capture(HWND dialogWindow);
  // Anchors for children whose id matches; children without a rule stay where they are.
  void Anchor(int controlId, unsigned anchors);
  // Anchors every child whose template top lies at or below `top` (dialog client pixels).
  void AnchorBelow(int top, unsigned anchors);
  // Anchors every child whose template place starts at or right of `left` and at or below `top`.
  void AnchorRightOf(int left, int top, unsigned anchors);
  // Moves the children for the dialog's present client size (one deferred move for all of them).
  void Apply() const;
  // The dialog moved to a display of another scale: the recorded places and the minimum size become the
  // captured ones times numerator / denominator (the new and the captured dpi), so repeated moves never drift.
  void Scale(int numerator, int denominator);
  // The template's client size: the dialog never gets smaller than this.
  SIZE MinimumClientSize() const { return minimumClient; }

 private:
  struct Child {
    HWND window;
    int id;
    RECT captured;  // client coordinates at capture
    RECT place;     // the same for the present dpi
    unsigned anchors;
  };
  HWND dialog = nullptr;
  SIZE capturedClient{};
  SIZE minimumClient{};
  std::vector<Child> children;
};

}  // namespace winkit
