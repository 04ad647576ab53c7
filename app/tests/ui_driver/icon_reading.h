// Tells which system icon a message box shows. Icon handles mean nothing outside the process that owns
// them, so the icon's pixels are read from the screen and compared with the system icons drawn here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui_driver {

enum class BoxIcon { None, Exclamation, Stop, Information, Question, Unknown };

std::wstring IconName(BoxIcon icon);

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // row by row, top first
};

// The client area of a window as the screen shows it now (read from the screen DC); empty on failure.
Pixels CaptureClient(HWND window);
// The client area once the window has stopped changing: two equal captures in a row that `ready` (when
// given) accepts, within timeoutMs. Otherwise the last capture; empty when none could be taken.
Pixels SettledCapture(HWND window, int timeoutMs, const std::function<bool(const Pixels&)>& ready = nullptr);
// The system icon drawn by DrawIconEx at the given size onto a plain background.
Pixels RenderSystemIcon(LPCWSTR iconId, int width, int height, std::uint32_t background);
// Mean absolute difference per colour channel, 0 to 255; 255 when the sizes differ.
double MeanDifference(const Pixels& a, const Pixels& b);

// Compares the icon static's pixels with every system icon at the same size; the nearest one wins
// when it is clearly nearer than the runner-up. None when the static shows nothing but background.
BoxIcon ReadIcon(HWND iconStatic);

}  // namespace ui_driver
