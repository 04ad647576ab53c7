// Icon recognition of the window-test driver.
#include "icon_reading.h"

#include <cstdlib>
#include <utility>

#include "bounded_wait.h"

namespace ui_driver {

namespace {

// The nearest system icon must be this much nearer than the runner-up, and this near in absolute terms.
constexpr double kRequiredMargin = 3.0;
constexpr double kMaxDifference = 12.0;

struct DibSection {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;

  DibSection(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    bits = static_cast<std::uint32_t*>(raw);
    if (dc != nullptr && bitmap != nullptr) previous = SelectObject(dc, bitmap);
  }
  ~DibSection() {
    if (previous != nullptr) SelectObject(dc, previous);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;
  bool Valid() const { return dc != nullptr && bitmap != nullptr && bits != nullptr; }

  Pixels Copy(int width, int height) const {
    GdiFlush();
    Pixels pixels{width, height, {}};
    pixels.argb.assign(bits, bits + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (auto& pixel : pixels.argb) pixel &= 0x00FFFFFFu;
    return pixels;
  }
};

bool AllOneColour(const Pixels& pixels) {
  for (std::uint32_t pixel : pixels.argb) {
    if (pixel != pixels.argb.front()) return false;
  }
  return true;
}

}  // namespace

std::wstring IconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None:
      return L"none";
    case BoxIcon::Exclamation:
      return L"exclamation";
    case BoxIcon::Stop:
      return L"stop";
    case BoxIcon::Information:
      return L"information";
    case BoxIcon::Question:
      return L"question";
    case BoxIcon::Unknown:
      break;
  }
  return L"unknown";
}

Pixels CaptureClient(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return {};
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  DibSection target(client.right, client.bottom);
  // A window DC of another process cannot be read under Wine; the screen can, and the box is on top.
  HDC screen = GetDC(nullptr);
  if (!target.Valid() || screen == nullptr) {
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return {};
  }
  const BOOL copied = BitBlt(target.dc, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return copied ? target.Copy(client.right, client.bottom) : Pixels{};
}

Pixels SettledCapture(HWND window, int timeoutMs, const std::function<bool(const Pixels&)>& ready) {
  Pixels shown;
  Pixels previous;
  WaitUntil(
      [&] {
        shown = CaptureClient(window);
        const bool settled = !shown.argb.empty() && shown.argb == previous.argb;
        previous = shown;
        return settled && (!ready || ready(shown));
      },
      timeoutMs, 50);
  return shown;
}

Pixels RenderSystemIcon(LPCWSTR iconId, int width, int height, std::uint32_t background) {
  DibSection target(width, height);
  HICON icon = LoadIconW(nullptr, iconId);  // shared system icon: not to be destroyed
  if (!target.Valid() || icon == nullptr) return {};
  for (int i = 0; i < width * height; ++i) target.bits[i] = background;
  DrawIconEx(target.dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
  return target.Copy(width, height);
}

double MeanDifference(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.argb.empty()) return 255.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.argb.size(); ++i) {
    for (int shift = 0; shift <= 16; shift += 8) {
      sum += std::abs(static_cast<int>((a.argb[i] >> shift) & 0xFF) - static_cast<int>((b.argb[i] >> shift) & 0xFF));
    }
  }
  return sum / (static_cast<double>(a.argb.size()) * 3.0);
}

BoxIcon ReadIcon(HWND iconStatic) {
  if (iconStatic == nullptr || !IsWindowVisible(iconStatic)) return BoxIcon::None;
  // A box without an icon keeps its icon static, with no icon set. The handle means nothing in this
  // process, but whether there is one does.
  DWORD_PTR icon = 0;
  if (!SendMessageTimeoutW(iconStatic, STM_GETICON, 0, 0, SMTO_NORMAL, kActionTimeoutMs, &icon)) {
    return BoxIcon::Unknown;
  }
  if (icon == 0) return BoxIcon::None;
  // The box may not have painted yet: the icon is known to be there, so its pixels are waited for (on a busy
  // machine the first paint can take seconds).
  const Pixels shown =
      SettledCapture(iconStatic, kActionTimeoutMs, [](const Pixels& pixels) { return !AllOneColour(pixels); });
  if (shown.argb.empty()) return BoxIcon::Unknown;
  if (AllOneColour(shown)) return BoxIcon::None;

  // The corners of every system icon are transparent, so the top-left pixel is the box's background.
  const std::uint32_t background = shown.argb.front();
  const std::pair<BoxIcon, LPCWSTR> candidates[] = {
      {BoxIcon::Exclamation, IDI_EXCLAMATION},
      {BoxIcon::Stop, IDI_HAND},
      {BoxIcon::Information, IDI_ASTERISK},
      {BoxIcon::Question, IDI_QUESTION},
  };
  BoxIcon best = BoxIcon::Unknown;
  double bestDifference = 255.0;
  double runnerUp = 255.0;
  for (const auto& candidate : candidates) {
    const double difference =
        MeanDifference(shown, RenderSystemIcon(candidate.second, shown.width, shown.height, background));
    if (difference < bestDifference) {
      runnerUp = bestDifference;
      bestDifference = difference;
      best = candidate.first;
    } else if (difference < runnerUp) {
      runnerUp = difference;
    }
  }
  if (bestDifference > kMaxDifference || runnerUp - bestDifference < kRequiredMargin) return BoxIcon::Unknown;
  return best;
}

}  // namespace ui_driver
