// The halvane-sim program as a child process: started on free loopback ports, stopped with SIGTERM.
#pragma once

#include <string>
#include <sys/types.h>

#include <cstdint>
#include <vector>

class SimProcess {
 public:
  // Starts `program` with the extra arguments and waits (bounded) for its ready line.
  SimProcess(const std::string& program, const std::string& logPath, bool discardUploads);
  // The same with the program's options in place of "--host 127.0.0.1": a fleet (--hosts) and its faults.
  SimProcess(const std::string& program, const std::string& logPath, const std::vector<std::string>& options);
  ~SimProcess();  // stops it
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool Ready() const { return commandPort_ != 0; }
  const std::string& Error() const { return error_; }
  std::uint16_t CommandPort() const { return commandPort_; }
  std::uint16_t MessagePort() const { return messagePort_; }
  pid_t Pid() const { return pid_; }
  // Peak resident memory of the child so far, in bytes (0 when unknown).
  long long PeakResidentBytes() const;

  void Stop();

 private:
  void Launch(const std::string& program, std::vector<std::string> args);

  pid_t pid_ = -1;
  int output_ = -1;  // the child's standard output
  std::uint16_t commandPort_ = 0;
  std::uint16_t messagePort_ = 0;
  std::string error_;
};
