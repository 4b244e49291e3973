#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// Processes this program did not start through its registry: a copy of sleep named like the
// torrent tool, and a sleep whose command line carries the program's name. They must survive every
// stop, pause and quit. Killed (and reaped) with the object.
class ProcessDecoys {
 public:
  explicit ProcessDecoys(const std::string& folder);
  ~ProcessDecoys();
  ProcessDecoys(const ProcessDecoys&) = delete;
  ProcessDecoys& operator=(const ProcessDecoys&) = delete;

  bool allAlive() const;
  const std::vector<pid_t>& pids() const { return pids_; }

  // Spawns `program` with `argv` (argv[0] included), output to /dev/null; -1 on failure.
  static pid_t spawn(const std::string& program, const std::vector<std::string>& argv);

 private:
  std::vector<pid_t> pids_;
};

}  // namespace testsupport
