// Placement of a dialog whose template gives no position of its own.
#include "winkit/dialog_placement.h"

#include <cstdint>

#include "winkit/resource_bytes.h"

namespace winkit {
namespace {

// Centres a dialog whose template asks for position 0,0 without DS_CENTER. ReadPlacement takes
// style and position from the raw template resource, and CenterIfTemplateAtOrigin moves the window
// if they call for it. When the resource is absent or too short, known stays false and the dialog
// is left where it is.
struct TemplatePlacement {
  bool known = false;
  DWORD style = 0;
  short x = 0;
  short y = 0;
};

TemplatePlacement ReadPlacement(HINSTANCE instance, UINT templateId) {
  TemplatePlacement placement;
  const ResourceBytes dialog = LoadResourceBytes(instance, templateId, RT_DIALOG);
  const std::uint8_t* data = dialog.data;
  const std::size_t size = dialog.size;
  if (data == nullptr) return placement;
  // An extended template starts with version 1 and signature 0xFFFF, which reads as -1 in a signed
  // short. A plain one starts with its style.
  const bool extended = size >= 4 && ReadShort(data) == 1 && ReadShort(data + 2) == -1;
  // y is the last field needed: two bytes at offset 20 end at 22.
  if (extended && size >= 22) {
    // DLGTEMPLATEEX: version, signature, help id, extended style, style, item count, x, y
    placement.style = ReadDword(data + 12);
    placement.x = ReadShort(data + 18);
    placement.y = ReadShort(data + 20);
    placement.known = true;
  } else if (!extended && size >= 14) {
    // DLGTEMPLATE: style, extended style, item count, x, y
    placement.style = ReadDword(data);
    placement.x = ReadShort(data + 10);
    placement.y = ReadShort(data + 12);
    placement.known = true;
  }
  return placement;
}

}  // namespace

void CenterIfTemplateAtOrigin(HWND dialog, HINSTANCE instance, UINT templateId) {
  const TemplatePlacement placement = ReadPlacement(instance, templateId);
  if (!placement.known || (placement.style & DS_CENTER) != 0 || placement.x != 0 || placement.y != 0) return;

  RECT area = {};
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT own = {};
  GetWindowRect(dialog, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // Half the spare room goes on each side: an area from 100 to 900 and a width of 300 give 100 +
  // 250 = 350. A dialog wider than the area gets a negative share and sticks out equally on both
  // sides.
  const int x = area.left + ((area.right - area.left) - width) / 2;
  const int y = area.top + ((area.bottom - area.top) - height) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace winkit
