// Console facts on Windows: a console handle answers GetConsoleMode, arguments come as UTF-16.
#include "console.h"

#include <windows.h>
#include <shellapi.h>

namespace cli::console {
namespace {

HANDLE HandleOf(Stream stream) {
  return ::GetStdHandle(stream == Stream::In ? STD_INPUT_HANDLE : stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// Converts in two passes. The length of -1 makes the first call count the terminating NUL as well,
// so "ab" measures 3 bytes and two remain after pop_back.
std::string WideToUtf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // 0 means the conversion failed and 1 means only the terminator; both give an empty string.
  if (bytes <= 1) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the terminator
  return out;
}

}  // namespace

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

bool PrepareConsole(Stream stream) {
  if (stream == Stream::In) return false;  // an input console draws nothing
  DWORD mode = 0;
  const HANDLE handle = HandleOf(stream);
  // A redirected stream has no console mode, so it returns here before any console setting is
  // changed.
  if (::GetConsoleMode(handle, &mode) == 0) return false;
  ::SetConsoleOutputCP(CP_UTF8);
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10 and later
  // The OR keeps the console's other mode bits. A console that refuses the new bit gives false.
  return (mode & kVirtualTerminal) != 0 || ::SetConsoleMode(handle, mode | kVirtualTerminal) != 0;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If splitting fails, argv is passed on unconverted.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace cli::console
