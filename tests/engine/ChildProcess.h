#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace enginetest {

// A program started by a test (dravolin-get, nginx): its own process, stderr (and stdout) into a
// file, waited for or signalled by its PID only.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile, const std::string& workDir = "");
  ~ChildProcess();  // kills and reaps the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int sig) const;
  // Waits for the end (at most `timeoutMs`): the exit status, 128 + signal for a signal, -1 on timeout.
  int Wait(int timeoutMs);
  bool Running();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// The program's path in the build tree (DRAVOLIN_TEST_BUILD_DIR), e.g. "tools/dravolin-get".
std::string BuildTreePath(const std::string& relative);
std::string ReadWholeFile(const std::string& path);

}  // namespace enginetest
