// Fitting a dialog's fixed labels on one line.
//
// Why a label wraps although the template gave it room: a dialog unit is a quarter of the font's average Latin
// letter (a-z, A-Z), rounded to whole pixels, while a Chinese character or a full-width colon takes a whole em.
// The ratio of the two is the font's, and the rounding differs from one pixel size to the next. With WenQuanYi
// Micro Hei standing in for 宋体, "设备编号：" (5 ems) in its 35 units: 60 px in 61 at 96 dpi, but 75 in 70 at 120,
// 90 in 88 at 144 and 120 in 114 at 192; with 宋体 itself, whose Latin letters are half an em, 35 units hold only
// 4.4 ems at any dpi. The static breaks lines at any Chinese character, so the colon goes to a second line,
// although its ink is a quarter of its advance and would fit.
#include "winkit/fitted_labels.h"

#include <algorithm>
#include <string>

#include "winkit/control_text.h"

namespace winkit {
namespace {

// A label is condensed by at most this share of its width; a text that needs more keeps its lines.
constexpr int kMostCondensedPercent = 80;
constexpr int kTriesPerLabel = 8;

BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
  return TRUE;
}

bool IsFixedTextLabel(HWND control) {
  wchar_t className[16] = {};
  if (GetClassNameW(control, className, 16) == 0 || lstrcmpiW(className, L"Static") != 0) return false;
  const int id = GetDlgCtrlID(control);
  if (id != -1 && id != 0xFFFF) return false;
  const auto type = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & SS_TYPEMASK;
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
}

// The width of the text on one line, in the font, as the static would draw it.
int SingleLineWidth(HDC dc, HFONT font, const std::wstring& text, UINT prefixFlag) {
  HGDIOBJ previous = SelectObject(dc, font);
  RECT extent{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
            DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOCLIP | prefixFlag);
  SelectObject(dc, previous);
  return extent.right - extent.left;
}

int AverageWidth(HDC dc, HFONT font) {
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  const bool known = GetTextMetricsW(dc, &metrics) != FALSE;
  SelectObject(dc, previous);
  return known ? metrics.tmAveCharWidth : 0;
}

}  // namespace

FittedLabels::~FittedLabels() {
  for (HFONT font : fonts) DeleteObject(font);
}

void FittedLabels::Fit(HWND dialog) {
  std::vector<HFONT> made;
  std::vector<HWND> windows;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&windows));
  HDC dc = GetDC(dialog);
  if (dc == nullptr) return;
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  for (HWND label : windows) {
    if (GetParent(label) != dialog || !IsFixedTextLabel(label)) continue;
    const std::wstring text = WindowText(label);
    if (text.empty() || text.find_first_of(L"\r\n") != std::wstring::npos) continue;
    auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    if (std::find(fonts.begin(), fonts.end(), font) != fonts.end()) {
      made.push_back(font);  // condensed before, for the font it still has the room of: it stays
      fonts.erase(std::find(fonts.begin(), fonts.end(), font));
      continue;
    }
    if (font == nullptr) font = dialogFont;
    if (font == nullptr) continue;
    const UINT prefixFlag = (GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0;
    RECT client{};
    GetClientRect(label, &client);
    const int room = client.right;
    const int needed = SingleLineWidth(dc, font, text, prefixFlag);
    const int average = AverageWidth(dc, font);
    if (room <= 0 || needed <= room || average <= 0) continue;
    if (needed * kMostCondensedPercent > room * 100) continue;  // far too long: condensing would not read well

    LOGFONTW condensed{};
    if (GetObjectW(font, sizeof(condensed), &condensed) != sizeof(condensed)) continue;
    // A TrueType font drawn with a smaller average width is condensed in proportion; the first guess is
    // corrected by measuring, since the glyphs round to whole pixels.
    int width = MulDiv(average, room, needed);
    for (int attempt = 0; attempt < kTriesPerLabel && width > 0; ++attempt, --width) {
      condensed.lfWidth = width;
      HFONT candidate = CreateFontIndirectW(&condensed);
      if (candidate == nullptr) break;
      if (SingleLineWidth(dc, candidate, text, prefixFlag) <= room) {
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(candidate), TRUE);
        made.push_back(candidate);
        break;
      }
      DeleteObject(candidate);
    }
  }
  ReleaseDC(dialog, dc);
  // The labels hold the new fonts now: those made before can go.
  for (HFONT font : fonts) DeleteObject(font);
  fonts = std::move(made);
}

}  // namespace winkit
