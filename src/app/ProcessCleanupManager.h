#pragma once

#include "manager/ports/ShellServices.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace app {

// One kill request, carried out on the program's own children only: the signal, and the name
// that selects children by the file name of their program. `line` is how the log names it.
struct CleanupCommand {
  QString line;
  int signal = 0;
  QString name;
  bool wholeName = false;      // the file name equals `name` (otherwise: contains it, case-sensitively)
  bool ignoreFailure = false;  // the outcome always counts as success
};

// Ends helper processes that may outlive their work. It counts the torrent operations in
// progress, so that an ordinary clean-up never runs while the torrent tool works, and carries out
// its kill requests through the child-process registry: no shell, and no process that this
// program did not start is ever signalled. The application's own process is never a child, so no
// request can reach it.
class ProcessCleanupManager : public manager::ProcessCleanupService {
 public:
  ProcessCleanupManager() = default;  // the program object owns one; tests make their own

  // The counters; only the torrent one ever moves. Safe from any thread.
  int64_t activeYouTubeOperations() const { return activeYouTubeOperations_.load(); }
  int64_t activeTorrentOperations() const { return activeTorrentOperations_.load(); }
  int64_t activeRegularOperations() const { return activeRegularOperations_.load(); }

  void torrentOperationStarted() override;
  // Never takes the count below 0.
  void torrentOperationEnded() override;

  // After a download was removed: ends the known helper tools unless an operation is active.
  // Returns at once; the requests run one after another as their children end (bounded).
  void performSimpleCleanup() override;

  // At termination: the kill requests for the torrent tool and the helper tools. `done` runs once
  // the last of them has ended.
  static void cleanupOnAppTermination(std::function<void()> done = {});

  // Carries out one request and logs its outcome by status: 0 (children were selected and have
  // ended), 1 (nothing to kill) or another status (a child did not end). `done` gets the status.
  // Returns at once; the outcome follows from the event loop.
  using Done = std::function<void(int status)>;
  static void runCleanupCommand(const CleanupCommand& command, Done done = {});
  // The same without the log line.
  static void signalChildren(const CleanupCommand& command, Done done = {});
  // Runs `commands` one after another (each logged), then `done`.
  static void runCleanupCommands(const std::vector<CleanupCommand>& commands, std::function<void()> done);
  // Runs `commands` one after another without the log line: `each` gets every outcome.
  using Outcome = std::function<void(const CleanupCommand& command, int status)>;
  static void signalChildrenInTurn(const std::vector<CleanupCommand>& commands, Outcome each,
                                   std::function<void()> done);
  // The log line of an outcome.
  static void logOutcome(const CleanupCommand& command, int status);

  // The requests, in the order they run.
  static const std::vector<CleanupCommand>& simpleCleanupCommands();
  static const std::vector<CleanupCommand>& terminationCommands();
  // The torrent tool's kill requests of the termination sequence.
  static const std::vector<CleanupCommand>& toolCommands();

 private:
  std::atomic<int64_t> activeYouTubeOperations_{0};
  std::atomic<int64_t> activeTorrentOperations_{0};
  std::atomic<int64_t> activeRegularOperations_{0};
};

}  // namespace app
