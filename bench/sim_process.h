// The halvane-sim program as a child process: started on free loopback ports, stopped with SIGTERM.
#pragma once

#include <string>
#include <sys/types.h>

#include <cstdint>

class SimProcess {
 public:
  // Starts `program` with the extra arguments and waits (bounded) for its ready line.
  SimProcess(const std::string& program, const std::string& logPath, bool discardUploads);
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
  pid_t pid_ = -1;
  int output_ = -1;  // the child's standard output
  std::uint16_t commandPort_ = 0;
  std::uint16_t messagePort_ = 0;
  std::string error_;
};
