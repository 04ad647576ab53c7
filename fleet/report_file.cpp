// The platform-free part of replacing a file whole: the random name and the order of the steps.
#include "report_file.h"

#include <cstdio>
#include <random>
#include <utility>

using protocol::Expected;
using protocol::Failure;

namespace {

// A name taken already is someone else's file (or link): another random name is tried, a few times at most.
constexpr int kNameAttempts = 8;

// 64 random bits in hexadecimal: a name another user of the folder cannot know in advance.
std::string RandomSuffix() {
  std::random_device source;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(source()), static_cast<unsigned>(source()));
  return text;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target, std::string path, std::intptr_t handle)
    : target_(std::move(target)), path_(std::move(path)), handle_(handle) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = replacement_os::kNoHandle;
  other.path_.clear();
}

ReplacementFile::~ReplacementFile() { Discard(); }

Expected<ReplacementFile> ReplacementFile::Create(const std::string& target) {
  std::string why = "no free name";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = target + "." + RandomSuffix() + ".partial";
    std::intptr_t handle = replacement_os::kNoHandle;
    switch (replacement_os::CreateExclusive(path, target, handle, why)) {
      case replacement_os::Created::Yes:
        return ReplacementFile(target, std::move(path), handle);
      case replacement_os::Created::NameTaken:
        why = "no free name";
        continue;
      case replacement_os::Created::Failed:
        return Failure{why};
    }
  }
  return Failure{why};
}

Expected<void> ReplacementFile::Write(std::string_view bytes) {
  std::string why;
  if (handle_ == replacement_os::kNoHandle) return Failure{"already closed"};
  if (!replacement_os::WriteAll(handle_, bytes, why)) return Failure{why};
  return {};
}

Expected<void> ReplacementFile::ReplaceTarget() {
  std::string why;
  if (handle_ == replacement_os::kNoHandle) return Failure{"already closed"};
  const bool flushed = replacement_os::FlushAndClose(handle_, why);
  handle_ = replacement_os::kNoHandle;
  if (!flushed || !replacement_os::Replace(path_, target_, why)) {
    Discard();
    return Failure{why};
  }
  path_.clear();  // it is the target now
  return {};
}

void ReplacementFile::Discard() {
  if (handle_ != replacement_os::kNoHandle) replacement_os::Close(handle_);
  handle_ = replacement_os::kNoHandle;
  if (!path_.empty()) replacement_os::Remove(path_);
  path_.clear();
}
