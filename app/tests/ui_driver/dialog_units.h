// Converts dialog units to pixels exactly as the window manager did for the tool's template: a hidden
// dialog with the same font is created in the driver's process and asked with MapDialogRect.
#pragma once

#include <windows.h>

#include <string>

#include "remote_dialog.h"

namespace ui_driver {

class DialogUnitMapper {
 public:
  DialogUnitMapper(const std::wstring& faceName, WORD pointSize);
  ~DialogUnitMapper();
  DialogUnitMapper(const DialogUnitMapper&) = delete;
  DialogUnitMapper& operator=(const DialogUnitMapper&) = delete;

  bool Valid() const { return probe_ != nullptr; }
  // x, y, width and height mapped one by one, as dialog creation maps a control's template entry.
  PixelRect ToPixels(int x, int y, int width, int height) const;

 private:
  HWND probe_ = nullptr;
};

}  // namespace ui_driver
