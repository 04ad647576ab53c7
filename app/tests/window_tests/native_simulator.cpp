// Starting the native simulator through /bin/sh, which Wine runs as a Unix process: the shell ends the
// simulator when its standard input closes, and `timeout` bounds it should nothing close it.
#include "native_simulator.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Runs a Unix program from a Wine process and tells the caller when it is ready. Start builds a
// shell command, gives the shell the read end of a pipe as its standard input, then polls the
// first host's command port until a TCP connect succeeds. The write end stays in input_, which
// marks a run as begun and is what Stop uses to end it. Start calls Stop first, so one object
// holds at most one such pipe.
constexpr int kReadyTimeoutMs = 15000;
constexpr int kLongestRunSeconds = 300;  // the test takes well under a minute
constexpr unsigned short kCommandPort = 34918;

// The local guard pairs WSACleanup with the successful WSAStartup on each later return, after the
// socket is closed. The probe sends nothing: a completed connect is the whole answer.
bool Accepts(const std::string& host) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  struct Cleanup {
    ~Cleanup() { WSACleanup(); }
  } cleanup;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kCommandPort);
  const bool parsed = inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
  const bool connected =
      parsed && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  closesocket(probe);
  return connected;
}

}  // namespace

std::string NativeSimulator::Start(const std::string& hosts, const std::string& firstHost, const std::string& options) {
  Stop();
  const char* program = std::getenv("HALVANE_NATIVE_SIM");
  if (program == nullptr || *program == '\0') return "HALVANE_NATIVE_SIM names no simulator (build the native preset)";
  // The simulator runs in the background so that the shell can go on to `read line`, which returns
  // on a newline or at end of input; only then is the process kept in $sim killed.
  const std::string script = std::string("/usr/bin/timeout ") + std::to_string(kLongestRunSeconds) + " '" + program +
                             "' --hosts " + hosts + " " + options + " </dev/null >/dev/null 2>&1 & sim=$!; read line; kill $sim";
  std::wstring command = L"Z:\\bin\\sh -c \"";
  command += std::wstring(script.begin(), script.end()) + L"\"";

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  if (!CreatePipe(&readEnd, &input_, &inherit, 0)) return "no pipe";
  // Both ends were created inheritable. A copy of the write end in the child would keep its own
  // input from ever reaching end of file, so this one is taken out.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets a mutable, null-terminated copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(readEnd);
  if (!started) {
    Stop();
    return "the simulator could not be started";
  }
  // A Unix child's handle cannot be waited on under Wine; the pipe is what ends it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  while (!Accepts(firstHost)) {
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      return "the simulator did not accept within 15 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string();
}

void NativeSimulator::Stop() {
  if (input_ == nullptr) return;
  DWORD written = 0;
  // The newline completes the shell's `read line`, and closing the pipe ends the input as well.
  // Clearing the handle makes a second Stop, such as the destructor's, do nothing.
  WriteFile(input_, "\n", 1, &written, nullptr);
  CloseHandle(input_);
  input_ = nullptr;
}
