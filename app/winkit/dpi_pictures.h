// A dialog's pictures at the size their display's dpi asks for: the art drawn for that dpi when the program
// has it, else the 96-dpi art scaled with a smoothing filter.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winkit {

// The name of the bitmap resource drawn for `dpi` in place of bitmap `bitmapId`, e.g. "BMP142_144".
std::wstring DpiArtName(UINT bitmapId, UINT dpi);

class DpiPictures {
 public:
  DpiPictures() = default;
  ~DpiPictures();  // the bitmaps it made; the dialog's window is gone by then
  DpiPictures(const DpiPictures&) = delete;
  DpiPictures& operator=(const DpiPictures&) = delete;

  // Every bitmap static of the dialog whose template names its bitmap by number gets that picture for
  // `dpi` (keeping its top left corner; the static takes the picture's size). At 96 dpi the template's
  // own picture stays.
  void Fit(HWND dialog, HINSTANCE instance, UINT dpi);

 private:
  std::vector<HBITMAP> bitmaps;
};

}  // namespace winkit
