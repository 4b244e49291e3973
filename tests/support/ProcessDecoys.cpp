/*
 * Starts two long sleep processes that the program is expected to leave alone, and later checks
 * that both still run. Each is spawned with standard output and standard error sent to /dev/null,
 * and its pid is kept only when the spawn succeeded. The destructor kills and reaps each kept pid.
 */
#include "ProcessDecoys.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {

pid_t ProcessDecoys::spawn(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are opened on /dev/null, so the decoys print nothing into the test output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

ProcessDecoys::ProcessDecoys(const std::string& folder) {
  const std::string tool = folder + "/aria2c";
  std::error_code ec;
  // A copy of sleep under the tool's file name, so the process's executable name matches the
  // tool's. A failed copy makes the spawn fail, and allAlive then reports false.
  std::filesystem::copy_file("/bin/sleep", tool, std::filesystem::copy_options::overwrite_existing, ec);
  // The second decoy keeps the sleep binary but gets the program's name as argv[0], so only its
  // command line carries that name.
  for (pid_t pid : {spawn(tool, {tool, "120"}), spawn("/bin/sleep", {"Dravolin-helper", "120"})}) {
    if (pid > 0) pids_.push_back(pid);
  }
}

ProcessDecoys::~ProcessDecoys() {
  for (pid_t pid : pids_) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

bool ProcessDecoys::allAlive() const {
  for (pid_t pid : pids_) {
    // waitpid with WNOHANG returns non-zero once the child has exited or cannot be waited for, and
    // kill with signal 0 checks that the pid still exists. Requiring exactly two pids makes a
    // failed spawn count as not alive.
    if (::waitpid(pid, nullptr, WNOHANG) != 0 || ::kill(pid, 0) != 0) return false;
  }
  return pids_.size() == 2;
}

}  // namespace testsupport
