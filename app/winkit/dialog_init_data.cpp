// The initial-data block of a dialog template: parsing and adding the combo items.
#include "winkit/dialog_init_data.h"

#include "winkit/resource_bytes.h"

namespace winkit {
namespace {

// Turns a template's initial-data block into combo box items. ParseDialogInitData cuts the raw
// bytes into entries, DecodeInitText converts an entry's text with this fixed code page, and
// AddInitialComboItems sends the results to the controls in block order. Entries with another
// message code are parsed but not acted on.
constexpr UINT kInitTextCodePage = 936;

}  // namespace

std::vector<DialogInitEntry> ParseDialogInitData(const std::uint8_t* data, std::size_t size) {
  std::vector<DialogInitEntry> entries;
  constexpr std::size_t kEntryHeaderSize = 8;  // control id, message, byte length
  std::size_t at = 0;
  // at never passes size, so this unsigned subtraction cannot wrap.
  while (data != nullptr && size - at >= 2) {
    const WORD controlId = ReadWord(data + at);
    if (controlId == 0) break;
    if (size - at < kEntryHeaderSize) break;
    const WORD message = ReadWord(data + at + 2);
    const DWORD length = ReadDword(data + at + 4);
    at += kEntryHeaderSize;
    // Comparing with the bytes left avoids a sum that could overflow. In a 12-byte block, a first
    // entry claiming 5 bytes is dropped, because only 4 follow its header.
    if (length > size - at) break;
    DialogInitEntry entry;
    entry.controlId = controlId;
    entry.message = message;
    const char* text = reinterpret_cast<const char*>(data + at);
    std::size_t textLength = 0;
    while (textLength < length && text[textLength] != '\0') ++textLength;
    entry.bytes.assign(text, textLength);
    entries.push_back(std::move(entry));
    // Advances by the stated length, not the text's, so a terminator and anything behind it are
    // skipped.
    at += length;
  }
  return entries;
}

std::wstring DecodeInitText(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int byteCount = static_cast<int>(bytes.size());
  // The first call only measures. With an explicit byte count no terminator is counted, so units
  // is the exact string size.
  const int units = MultiByteToWideChar(kInitTextCodePage, 0, bytes.data(), byteCount, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(kInitTextCodePage, 0, bytes.data(), byteCount, &text[0], units);
  return text;
}

void AddInitialComboItems(HWND dialog, HINSTANCE instance, UINT templateId) {
  const ResourceBytes block = LoadResourceBytes(instance, templateId, MAKEINTRESOURCEW(kDialogInitDataType));
  if (block.data == nullptr) return;
  for (const DialogInitEntry& entry : ParseDialogInitData(block.data, block.size)) {
    if (entry.message != kInitAddComboString) continue;
    const std::wstring text = DecodeInitText(entry.bytes);
    SendDlgItemMessageW(dialog, entry.controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

}  // namespace winkit
