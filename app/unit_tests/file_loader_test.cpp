// Loading upgrade files whole: sizes, the terminator, refusals and their diagnostic lines.
#include <gtest/gtest.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file_loader.h"

using app::LoadWholeFile;

namespace {

// A file in the working directory, removed again when the test ends.
class ScratchFile {
 public:
  // Deleting first keeps a leftover of an aborted run out of the test. The file itself does not
  // exist until Write or Extend creates it.
  explicit ScratchFile(const wchar_t* name) : path_(name) { DeleteFileW(path_.c_str()); }
  ~ScratchFile() { DeleteFileW(path_.c_str()); }
  const std::wstring& Path() const { return path_; }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    // Binary mode, since text mode would turn each \n into \r\n and change the size.
    std::FILE* file = _wfopen(path_.c_str(), L"wb");
    // A failed ASSERT leaves only this function, not the calling test, and it compiles only
    // because Write returns void.
    ASSERT_NE(file, nullptr);
    // data() of an empty vector may be null, so fwrite is skipped; opening with "wb" has already
    // created the empty file.
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ASSERT_EQ(written, bytes.size());
  }
  // A sparse file of the given size: nothing is written, so it costs no disk space.
  bool Extend(long long size) const {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = size;
    // SetEndOfFile puts the end at the current file pointer, so the pointer has to be moved first.
    const bool extended = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return extended;
  }

 private:
  std::wstring path_;
};

// Collects what the loader writes as diagnostics.
class Diagnostics {
 public:
  // The temporary file removes itself when closed. The pointer is null if it could not be created,
  // which the destructor allows for.
  Diagnostics() : file_(std::tmpfile()) {}
  ~Diagnostics() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* Stream() const { return file_; }
  std::string Text() const {
    // A stream must be flushed or repositioned between writing and reading. Rewinding on each call
    // means Text returns everything written so far, however often it is called.
    std::fflush(file_);
    _setmode(_fileno(file_), _O_BINARY);  // the bytes as written, without the text mode's translation
    std::rewind(file_);
    std::string text;
    char chunk[256];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file_)) > 0) text.append(chunk, got);
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(LoadWholeFile, LoadsEveryByteAndAddsAnUncountedTerminator) {
  ScratchFile file(L"loader_hundred.bin");
  std::vector<std::uint8_t> bytes(100);
  // The cast wraps at 256: index 36 gives 253 and index 37 gives 260, stored as 4. Neighbours
  // differ, so a shifted or dropped byte shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  bytes[50] = 0;  // raw bytes: an inner NUL is data like any other
  // A text-mode read would shrink this pair to a single \n and return 99 bytes.
  bytes[60] = '\r';
  bytes[61] = '\n';
  file.Write(bytes);

  Diagnostics diagnostics;
  std::unique_ptr<std::uint8_t[]> buffer;
  ASSERT_NE(diagnostics.Stream(), nullptr);
  ASSERT_EQ(LoadWholeFile(file.Path().c_str(), buffer, diagnostics.Stream()), 100);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.get(), buffer.get() + 100), bytes);
  // Index 100 lies just past the reported size, so the buffer must hold at least 101 bytes.
  EXPECT_EQ(buffer[100], 0);
  EXPECT_EQ(diagnostics.Text(), "");
}

TEST(LoadWholeFile, MissingFileWritesTheOpenLineAndHandsOutNothing) {
  Diagnostics diagnostics;
  // The buffer starts out filled to prove that a failed load releases what the caller passed in.
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[4]);
  EXPECT_EQ(LoadWholeFile(L"no_such_image.dd", buffer, diagnostics.Stream()), 0);
  EXPECT_FALSE(buffer);
  EXPECT_EQ(diagnostics.Text(), "open file no_such_image.dd error\r\n");
}

TEST(LoadWholeFile, EmptyFileLoadsNothingAndSaysNothing) {
  ScratchFile file(L"loader_empty.dat");
  file.Write({});
  Diagnostics diagnostics;
  std::unique_ptr<std::uint8_t[]> buffer;
  // A missing file returns 0 as well; only the diagnostic line tells the two cases apart.
  EXPECT_EQ(LoadWholeFile(file.Path().c_str(), buffer, diagnostics.Stream()), 0);
  EXPECT_FALSE(buffer);
  EXPECT_EQ(diagnostics.Text(), "");
}

TEST(LoadWholeFile, FileOfTwoGibibytesIsRefusedBeforeAnyAllocation) {
  ScratchFile file(L"loader_huge.dd");
  // 2147483648 is one more than a 32-bit int can hold, so the size could not be returned. A disk
  // that cannot take the file skips the test instead of failing it.
  if (!file.Extend(2147483648LL)) GTEST_SKIP() << "no room for a sparse file of 2 GiB here";
  Diagnostics diagnostics;
  std::unique_ptr<std::uint8_t[]> buffer;
  EXPECT_EQ(LoadWholeFile(file.Path().c_str(), buffer, diagnostics.Stream()), 0);
  EXPECT_FALSE(buffer);
  EXPECT_EQ(diagnostics.Text(), "file loader_huge.dd too large\r\n");
}

}  // namespace
