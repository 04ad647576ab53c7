// Pictures for the display's dpi: per-dpi art from the resources, or the 96-dpi art smoothly scaled.
#include "winkit/dpi_pictures.h"

#include "winkit/control_text.h"
#include "winkit/display_dpi.h"

namespace winkit {
namespace {

BOOL CALLBACK CollectChild(HWND child, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
  return TRUE;
}

// The bitmap resource a static names in its template: its text is 0xFFFF and the number.
UINT TemplateBitmapId(HWND control) {
  wchar_t className[16] = {};
  if (GetClassNameW(control, className, 16) == 0 || lstrcmpiW(className, L"Static") != 0) return 0;
  if ((static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE)) & SS_TYPEMASK) != SS_BITMAP) return 0;
  const std::wstring text = WindowText(control);
  return text.size() == 2 && text[0] == L'\xFFFF' ? text[1] : 0;
}

HBITMAP LoadArt(HINSTANCE instance, const wchar_t* name) {
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The art scaled by dpi / 96 with the halftone filter, which averages the source pixels each target pixel
// covers rather than repeating some of them.
HBITMAP ScaledArt(HBITMAP art, UINT dpi) {
  BITMAP size{};
  if (GetObjectW(art, sizeof(size), &size) == 0) return nullptr;
  const int width = MulDiv(size.bmWidth, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
  const int height = MulDiv(size.bmHeight, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP scaled = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (scaled == nullptr) return nullptr;
  HDC source = CreateCompatibleDC(nullptr);
  HDC target = CreateCompatibleDC(nullptr);
  bool drawn = false;
  if (source != nullptr && target != nullptr) {
    HGDIOBJ oldSource = SelectObject(source, art);
    HGDIOBJ oldTarget = SelectObject(target, scaled);
    SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);
    drawn = StretchBlt(target, 0, 0, width, height, source, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY) != FALSE;
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
  }
  if (source != nullptr) DeleteDC(source);
  if (target != nullptr) DeleteDC(target);
  if (!drawn) {
    DeleteObject(scaled);
    return nullptr;
  }
  return scaled;
}

}  // namespace

std::wstring DpiArtName(UINT bitmapId, UINT dpi) {
  return L"BMP" + std::to_wstring(bitmapId) + L"_" + std::to_wstring(dpi);
}

DpiPictures::~DpiPictures() {
  for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
}

void DpiPictures::Fit(HWND dialog, HINSTANCE instance, UINT dpi) {
  if (dpi == kDefaultDpi && bitmaps.empty()) return;  // the template's own pictures are the ones
  std::vector<HWND> windows;
  EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&windows));
  std::vector<HBITMAP> made;
  for (HWND picture : windows) {
    if (GetParent(picture) != dialog) continue;
    const UINT bitmapId = TemplateBitmapId(picture);
    if (bitmapId == 0) continue;
    HBITMAP bitmap = nullptr;
    if (dpi != kDefaultDpi) bitmap = LoadArt(instance, DpiArtName(bitmapId, dpi).c_str());
    if (bitmap == nullptr) {
      HBITMAP art = LoadArt(instance, MAKEINTRESOURCEW(bitmapId));
      if (art == nullptr) continue;
      if (dpi == kDefaultDpi) {
        bitmap = art;
      } else {
        bitmap = ScaledArt(art, dpi);
        DeleteObject(art);
      }
    }
    if (bitmap == nullptr) continue;
    // The static takes the picture's size and hands back the one it showed, which it does not free.
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    made.push_back(bitmap);
  }
  for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
  bitmaps = std::move(made);
}

}  // namespace winkit
