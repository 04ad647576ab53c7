// Loading an upgrade file whole into memory, with diagnostic lines on standard output.
#include "file_loader.h"

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cwchar>
#include <limits>
#include <new>

namespace app {

namespace {

// Closes the file on every path.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The lines end in CR LF exactly: the stream is put into text mode, which turns each line feed
// into CR LF and the wide text into 8-bit text (in binary mode the wide units would go out raw).
void Diagnose(std::FILE* out, const wchar_t* format, ...) {
  if (out == nullptr) return;
  const int descriptor = _fileno(out);
  if (descriptor < 0) return;  // a windowed program started without a redirected output
  std::fflush(out);
  _setmode(descriptor, _O_TEXT);
  va_list arguments;
  va_start(arguments, format);
  std::vfwprintf(out, format, arguments);
  va_end(arguments);
  std::fflush(out);
}

}  // namespace

int LoadWholeFile(const wchar_t* path, std::unique_ptr<std::uint8_t[]>& buffer, std::FILE* diagnostics) {
  buffer.reset();
  const wchar_t* shownPath = path != nullptr ? path : L"";
  FileHandle file(path != nullptr ? _wfopen(path, L"rb") : nullptr);
  if (!file) {
    Diagnose(diagnostics, L"open file %ls error\n", shownPath);
    return 0;
  }

  long long size = -1;
  if (_fseeki64(file.get(), 0, SEEK_END) == 0) size = _ftelli64(file.get());
  if (size > std::numeric_limits<int>::max()) {
    // The size travels as a signed 32-bit count.
    Diagnose(diagnostics, L"file %ls too large\n", shownPath);
    return 0;
  }
  if (size < 0 || _fseeki64(file.get(), 0, SEEK_SET) != 0) {
    Diagnose(diagnostics, L"read file %d error\n", -1);
    return 0;
  }
  const int count = static_cast<int>(size);
  if (count == 0) return 0;

  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count) + 1]);
  if (!bytes) {
    Diagnose(diagnostics, L"malloc buf %d error\n", count);
    return 0;
  }
  if (std::fread(bytes.get(), 1, static_cast<std::size_t>(count), file.get()) != static_cast<std::size_t>(count)) {
    Diagnose(diagnostics, L"read file %d error\n", count);
    return 0;
  }
  bytes[static_cast<std::size_t>(count)] = 0;
  buffer = std::move(bytes);
  return count;
}

}  // namespace app
