// Catching the exchange log's lines.
#include "exchange_lines.h"

namespace soak {

// Text written to the stream gathers in one buffer under a mutex, and the reader cuts it at
// newlines: "a\nb\nc" gives "a" and "b" and leaves "c" for a later call.
std::vector<std::string> LineCatcher::TakeLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
    lines.push_back(pending_.substr(start, end - start));
    start = end + 1;
  }
  pending_.erase(0, start);  // a line not yet whole waits for its end
  return lines;
}

LineCatcher::int_type LineCatcher::overflow(int_type c) {
  // Eof carries no character to store; not_eof answers with another value, since returning eof
  // would signal failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(traits_type::to_char_type(c));
  return c;
}

std::streamsize LineCatcher::xsputn(const char* text, std::streamsize count) {
  // One lock spans the whole append, so a reader never sees half of a single write.
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.append(text, static_cast<std::size_t>(count));
  return count;
}

}  // namespace soak
