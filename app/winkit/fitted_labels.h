// Keeps a dialog's fixed labels on one line: a label whose text is a little wider than its control in the
// dialog's font gets that font slightly condensed, instead of a second line or a cut-off end.
#pragma once

#include <windows.h>

#include <vector>

namespace winkit {

class FittedLabels {
 public:
  FittedLabels() = default;
  ~FittedLabels();  // the fonts it made; the dialog's window is gone by then
  FittedLabels(const FittedLabels&) = delete;
  FittedLabels& operator=(const FittedLabels&) = delete;

  // Looks at every text static without an id of its own (its text never changes) whose text has no line
  // break, in the font it has now; call again after the dialog's font has changed.
  void Fit(HWND dialog);

 private:
  std::vector<HFONT> fonts;
};

}  // namespace winkit
