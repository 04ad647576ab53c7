// Dialog-unit mapping of the window-test driver.
#include "dialog_units.h"

#include <cstring>
#include <vector>

namespace ui_driver {

namespace {

INT_PTR CALLBACK ProbeProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

void AppendWord(std::vector<WORD>& data, WORD value) { data.push_back(value); }

void AppendText(std::vector<WORD>& data, const std::wstring& text) {
  for (wchar_t character : text) data.push_back(static_cast<WORD>(character));
  data.push_back(0);
}

// An extended dialog template without controls: only the font matters for the base units.
std::vector<WORD> ProbeTemplate(const std::wstring& faceName, WORD pointSize) {
  std::vector<WORD> data;
  AppendWord(data, 1);       // dlgVer
  AppendWord(data, 0xFFFF);  // signature of the extended template
  const DWORD helpId = 0;
  const DWORD exStyle = 0;
  const DWORD style = DS_SETFONT | WS_POPUP;
  for (DWORD value : {helpId, exStyle, style}) {
    AppendWord(data, LOWORD(value));
    AppendWord(data, HIWORD(value));
  }
  AppendWord(data, 0);                              // no controls
  for (int i = 0; i < 4; ++i) AppendWord(data, 0);  // x, y, cx, cy
  AppendWord(data, 0);                              // no menu
  AppendWord(data, 0);                              // default class
  AppendWord(data, 0);                              // no caption
  AppendWord(data, pointSize);
  AppendWord(data, FW_NORMAL);
  AppendWord(data, MAKEWORD(0, DEFAULT_CHARSET));  // italic, charset
  AppendText(data, faceName);
  return data;
}

}  // namespace

DialogUnitMapper::DialogUnitMapper(const std::wstring& faceName, WORD pointSize) {
  const std::vector<WORD> dialogTemplate = ProbeTemplate(faceName, pointSize);
  probe_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                      reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr, ProbeProc, 0);
}

DialogUnitMapper::~DialogUnitMapper() {
  if (probe_ != nullptr) DestroyWindow(probe_);
}

PixelRect DialogUnitMapper::ToPixels(int x, int y, int width, int height) const {
  RECT origin{x, y, 0, 0};
  RECT size{width, height, 0, 0};
  MapDialogRect(probe_, &origin);
  MapDialogRect(probe_, &size);
  return PixelRect{origin.left, origin.top, size.left, size.top};
}

}  // namespace ui_driver
