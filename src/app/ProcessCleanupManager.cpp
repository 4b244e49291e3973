/*
 * Defines kill requests as static lists and carries each out by signalling matching children in
 * the child-process registry, which kills any child still alive after a grace period; the
 * registry's outcome becomes a pkill-style status. A list runs as a chain, each request starting
 * only after the previous one reports, ending in one `done` call. A torrent-operation counter,
 * clamped at zero, makes the ordinary clean-up step aside.
 */
#include "app/ProcessCleanupManager.h"

#include "platform/ChildProcesses.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <memory>

namespace app {
namespace {

using platform::dlog;

// How long a selected child gets to end after its signal (then it is killed).
constexpr int kGraceMs = 2000;
// What `pkill` answers when it killed something, and when nothing matched.
constexpr int kKilled = 0;
constexpr int kNothingMatched = 1;
// Status 3 is this code's own status for a child still alive after the grace period; logOutcome
// reports it as a failure.
constexpr int kChildSurvived = 3;

// A request in pkill's manner: the name anywhere in the program's file name.
CleanupCommand contains(const char* line, int sig, const char* name) {
  return {QString::fromLatin1(line), sig, QString::fromLatin1(name), false, false};
}
// A request in killall's manner: the whole file name; its line ends in "|| true", so it always succeeds.
CleanupCommand exactly(const char* line, int sig, const char* name) {
  // With ignoreFailure set, signalChildren reports 0 whatever the registry's outcome.
  return {QString::fromLatin1(line), sig, QString::fromLatin1(name), true, true};
}

}  // namespace

const std::vector<CleanupCommand>& ProcessCleanupManager::simpleCleanupCommands() {
  static const std::vector<CleanupCommand> commands{contains("pkill -f Yo", SIGTERM, "Yo"),
                                                    contains("pkill -f ffmpeg", SIGTERM, "ffmpeg")};
  return commands;
}

const std::vector<CleanupCommand>& ProcessCleanupManager::terminationCommands() {
  static const std::vector<CleanupCommand> commands{
      contains("pkill -9 -f Dravolin", SIGKILL, "Dravolin"), contains("pkill -9 -f aria2c", SIGKILL, "aria2c"),
      contains("pkill -9 -f Yo", SIGKILL, "Yo"), contains("pkill -9 -f ffmpeg", SIGKILL, "ffmpeg")};
  return commands;
}

const std::vector<CleanupCommand>& ProcessCleanupManager::toolCommands() {
  // Both matching styles for the same two tools: the pkill-style entries catch names containing
  // the text, the killall-style ones count as success even when nothing matched.
  static const std::vector<CleanupCommand> commands{
      contains("pkill -9 -f Dravolin", SIGKILL, "Dravolin"), contains("pkill -9 -f aria2c", SIGKILL, "aria2c"),
      exactly("killall -9 Dravolin 2>/dev/null || true", SIGKILL, "Dravolin"),
      exactly("killall -9 aria2c 2>/dev/null || true", SIGKILL, "aria2c")};
  return commands;
}

void ProcessCleanupManager::torrentOperationStarted() {
  // Pre-increment returns the new value atomically, so the logged count belongs to this call even
  // when starts run concurrently.
  const int64_t count = ++activeTorrentOperations_;
  dlog(QStringLiteral("▶️ Torrent operation started (active: ") + QString::number(count) + QStringLiteral(")"));
}

void ProcessCleanupManager::torrentOperationEnded() {
  int64_t current = activeTorrentOperations_.load();
  int64_t next = 0;
  do {
    // If another thread changed the counter, compare_exchange_weak reloads `current` and the clamp
    // is recomputed, so an extra end at 0 leaves 0 rather than -1.
    next = std::max<int64_t>(0, current - 1);
  } while (!activeTorrentOperations_.compare_exchange_weak(current, next));
  dlog(QStringLiteral("⏹️ Torrent operation ended (active: ") + QString::number(next) + QStringLiteral(")"));
}

void ProcessCleanupManager::performSimpleCleanup() {
  dlog(QStringLiteral("🧹 Performing simple process cleanup..."));
  if (activeYouTubeOperations() > 0 || activeTorrentOperations() > 0 || activeRegularOperations() > 0) {
    dlog(QStringLiteral("⏭️ Skipping cleanup (active operations detected)"));
    return;
  }
  runCleanupCommands(simpleCleanupCommands(), [] { dlog(QStringLiteral("✅ Simple cleanup completed")); });
}

void ProcessCleanupManager::cleanupOnAppTermination(std::function<void()> done) {
  dlog(QStringLiteral("🛑 Cleaning up on app termination..."));
  runCleanupCommands(terminationCommands(), [done = std::move(done)] {
    dlog(QStringLiteral("✅ App termination cleanup completed"));
    if (done) done();
  });
}

void ProcessCleanupManager::runCleanupCommands(const std::vector<CleanupCommand>& commands,
                                               std::function<void()> done) {
  signalChildrenInTurn(commands, logOutcome, std::move(done));
}

void ProcessCleanupManager::signalChildrenInTurn(const std::vector<CleanupCommand>& commands, Outcome each,
                                                 std::function<void()> done) {
  // One after another: each request starts when the one before it has its outcome. The chain is
  // held by the request under way.
  struct Chain : std::enable_shared_from_this<Chain> {
    std::vector<CleanupCommand> commands;
    Outcome each;
    std::function<void()> done;
    size_t next = 0;
    void runNext() {
      if (next >= commands.size()) {
        if (done) done();
        return;
      }
      // `next` advances before signalling, so a callback that arrives at once moves on to the
      // following request instead of repeating this one. The captured reference stays valid
      // because `self` keeps the chain and its vector alive.
      const CleanupCommand& command = commands[next++];
      signalChildren(command, [self = shared_from_this(), &command](int status) {
        if (self->each) self->each(command, status);
        self->runNext();
      });
    }
  };
  // The chain holds its own copy of the commands, so the caller's vector may go away before the
  // asynchronous steps finish.
  auto chain = std::make_shared<Chain>();
  chain->commands = commands;
  chain->each = std::move(each);
  chain->done = std::move(done);
  chain->runNext();
}

void ProcessCleanupManager::signalChildren(const CleanupCommand& command, Done done) {
  const auto selects = [&command](const QProcess& child) {
    const QString program = QFileInfo(child.program()).fileName();
    // The directory is stripped first; a name "Yo" selects a program file "YoHelper" in contains
    // mode, but only exactly "Yo" with wholeName.
    return command.wholeName ? program == command.name : program.contains(command.name, Qt::CaseSensitive);
  };
  const bool ignoreFailure = command.ignoreFailure;
  platform::ChildProcesses::shared().stopMatching(
      selects, command.signal, kGraceMs, [ignoreFailure, done = std::move(done)](const auto& outcome) {
        int status = kKilled;
        // 2 matched with 1 surviving gives 3; 0 matched gives 1; with ignoreFailure both stay 0.
        if (!ignoreFailure && outcome.matched == 0) status = kNothingMatched;
        if (!ignoreFailure && outcome.matched > 0 && !outcome.allEnded) status = kChildSurvived;
        if (done) done(status);
      });
}

void ProcessCleanupManager::logOutcome(const CleanupCommand& command, int status) {
  if (status == kKilled) {
    dlog(QStringLiteral("✅ Cleanup command executed: ") + command.line);
  } else if (status == kNothingMatched && command.line.contains(QLatin1String("pkill"))) {
    dlog(QStringLiteral("ℹ️ No processes found to kill: ") + command.line);
  } else {
    dlog(QStringLiteral("⚠️ Cleanup command failed (exit code ") + QString::number(status) + QStringLiteral("): ") +
         command.line);
  }
}

void ProcessCleanupManager::runCleanupCommand(const CleanupCommand& command, Done done) {
  // `command` is copied into the callback, since the caller's reference may not outlive the
  // asynchronous outcome.
  signalChildren(command, [command, done = std::move(done)](int status) {
    logOutcome(command, status);
    if (done) done(status);
  });
}

}  // namespace app
