#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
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
class ProcessCleanupManager {
 public:
  static ProcessCleanupManager& shared();
  ProcessCleanupManager() = default;  // tests make their own

  // The counters; only the torrent one ever moves. Safe from any thread.
  int64_t activeYouTubeOperations() const { return activeYouTubeOperations_.load(); }
  int64_t activeTorrentOperations() const { return activeTorrentOperations_.load(); }
  int64_t activeRegularOperations() const { return activeRegularOperations_.load(); }

  void torrentOperationStarted();
  // Never takes the count below 0.
  void torrentOperationEnded();

  // After a download was removed: ends the known helper tools unless an operation is active.
  // Main thread; returns once the selected children have ended (bounded).
  void performSimpleCleanup();

  // At termination: the kill requests for the torrent tool and the helper tools. Main thread.
  static void cleanupOnAppTermination();

  // Carries out one request and logs its outcome by status: 0 (children were selected and have
  // ended), 1 (nothing to kill) or another status (a child did not end). Returns the status.
  static int runCleanupCommand(const CleanupCommand& command);
  // The same without the log line.
  static int signalChildren(const CleanupCommand& command);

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
