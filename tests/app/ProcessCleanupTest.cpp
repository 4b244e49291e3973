// The process clean-up: its torrent-operation counter and its kill requests, which reach only the
// program's own children.
#include "ProcessDecoys.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/ProcessCleanupManager.h"
#include "platform/ChildProcesses.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace {

using app::ProcessCleanupManager;
using testsupport::LogCapture;

// Children of this process (through the registry), each a copy of sleep under a chosen file name.
class OwnChildren {
 public:
  // The TempDir is held by reference, so it must outlive this object.
  explicit OwnChildren(const testsupport::TempDir& dir) : dir_(dir) {}
  ~OwnChildren() {
    bool stopped = false;
    // Kills every child in the registry with SIGKILL, then processes events until the callback
    // reports that they stopped.
    platform::ChildProcesses::shared().stopAll(SIGKILL, 1000, [&stopped](const auto&) { stopped = true; });
    testsupport::processEventsUntil([&stopped] { return stopped; });
  }

  // A copy of `original` (sleep unless told) under `fileName`.
  QProcess* start(const std::string& fileName, const QStringList& arguments = {"60"},
                  const char* original = "/bin/sleep") {
    const std::string program = dir_.file(fileName);
    std::error_code ec;
    // The copy's error is ignored; a failed copy shows up as a null QProcess, which the tests
    // assert against.
    std::filesystem::copy_file(original, program, std::filesystem::copy_options::overwrite_existing, ec);
    return platform::ChildProcesses::shared().start(QString::fromStdString(program), arguments);
  }
  // Asks the registry, so a child it has seen end counts as not running.
  static bool running(QProcess* child) { return platform::ChildProcesses::shared().isRunningChild(child); }

 private:
  const testsupport::TempDir& dir_;
};

}  // namespace

// Each step's expected count and log line: an end at 0 leaves the count at 0 and still logs
// "active: 0".
TEST(ProcessCleanup, TorrentOperationCounterNeverGoesBelowZero) {
  ProcessCleanupManager cleanup;
  LogCapture log;
  const struct {
    bool start;
    int64_t after;
  } steps[] = {{false, 0}, {true, 1}, {true, 2}, {false, 1}, {false, 0}, {false, 0}, {true, 1}};
  for (const auto& step : steps) {
    step.start ? cleanup.torrentOperationStarted() : cleanup.torrentOperationEnded();
    EXPECT_EQ(cleanup.activeTorrentOperations(), step.after);
    // Every call writes one line with the count after the change.
    EXPECT_EQ(log.lines.last(), QString(step.start ? "▶️ Torrent operation started (active: %1)"
                                                   : "⏹️ Torrent operation ended (active: %1)")
                                    .arg(step.after));
  }
  // Torrent operations do not touch the other two counters.
  EXPECT_EQ(cleanup.activeYouTubeOperations(), 0);
  EXPECT_EQ(cleanup.activeRegularOperations(), 0);

  // From several threads at once: every start and end counts, and surplus ends stop at 0.
  ProcessCleanupManager shared;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) shared.torrentOperationStarted();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.activeTorrentOperations(), 8000);
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2500; ++i) shared.torrentOperationEnded();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.activeTorrentOperations(), 0);
}

TEST(ProcessCleanup, RequestsReachOnlyOwnChildrenAndLogByOutcome) {
  testsupport::TempDir dir;
  testsupport::ProcessDecoys decoys(dir.path());  // an "aria2c" and a "Dravolin-helper" of somebody else
  ASSERT_TRUE(decoys.allAlive());
  OwnChildren children(dir);
  // Children named Dravolin and aria2c-1.36 by their program file. A third child has the names
  // only in its arguments.
  QProcess* tool = children.start("Dravolin");
  QProcess* namedLikeTool = children.start("aria2c-1.36");
  // A shell that sleeps, with the names only among its arguments.
  QProcess* argumentOnly = children.start("sleeper", {"-c", "sleep 60", "Yo", "ffmpeg"}, "/bin/sh");
  ASSERT_TRUE(tool && namedLikeTool && argumentOnly);

  const struct {
    app::CleanupCommand command;
    int status;
    QString line;
    QProcess* ended;  // the child the request ends, if any
  } cases[] = {
      // An argument never selects a child: only the program's file name does.
      {ProcessCleanupManager::simpleCleanupCommands()[0], 1, "ℹ️ No processes found to kill: pkill -f Yo", nullptr},
      {ProcessCleanupManager::simpleCleanupCommands()[1], 1, "ℹ️ No processes found to kill: pkill -f ffmpeg", nullptr},
      // killall's manner wants the whole name, and its line always succeeds.
      {ProcessCleanupManager::toolCommands()[3], 0, "✅ Cleanup command executed: killall -9 aria2c 2>/dev/null || true",
       nullptr},
      {ProcessCleanupManager::toolCommands()[1], 0, "✅ Cleanup command executed: pkill -9 -f aria2c", namedLikeTool},
      {ProcessCleanupManager::terminationCommands()[0], 0, "✅ Cleanup command executed: pkill -9 -f Dravolin", tool},
      {ProcessCleanupManager::terminationCommands()[0], 1, "ℹ️ No processes found to kill: pkill -9 -f Dravolin", nullptr},
  };
  // Children ended by earlier cases are expected to stay ended. Every other child must keep
  // running after each request.
  std::set<QProcess*> ended;
  for (const auto& c : cases) {
    LogCapture log;
    std::optional<int> status;
    // The request runs asynchronously and reports its exit status to the callback: 0 with the
    // executed line, 1 with "No processes found".
    ProcessCleanupManager::runCleanupCommand(c.command, [&status](int s) { status = s; });
    ASSERT_TRUE(testsupport::processEventsUntil([&status] { return status.has_value(); }));
    EXPECT_EQ(*status, c.status) << c.command.line.toStdString();
    EXPECT_EQ(log.lines, QStringList{c.line});
    if (c.ended) ended.insert(c.ended);
    for (QProcess* child : {tool, namedLikeTool, argumentOnly}) {
      if (!ended.count(child)) {
        EXPECT_TRUE(OwnChildren::running(child)) << c.command.line.toStdString();
      }
    }
    // Processes of somebody else with the same names must survive every request.
    EXPECT_TRUE(decoys.allAlive()) << c.command.line.toStdString();
  }
  // Never selected by any request, since its names are only arguments.
  EXPECT_TRUE(OwnChildren::running(argumentOnly));
}

TEST(ProcessCleanup, SimpleCleanupWaitsForTorrentOperations) {
  testsupport::TempDir dir;
  OwnChildren children(dir);
  QProcess* helper = children.start("ffmpeg");
  ASSERT_TRUE(helper);
  ProcessCleanupManager cleanup;
  // An active torrent operation makes the simple clean-up skip all its requests.
  cleanup.torrentOperationStarted();
  {
    LogCapture log;
    cleanup.performSimpleCleanup();
    EXPECT_EQ(log.lines, (QStringList{"🧹 Performing simple process cleanup...", "⏭️ Skipping cleanup (active operations detected)"}));
    EXPECT_TRUE(OwnChildren::running(helper));
  }
  cleanup.torrentOperationEnded();
  LogCapture log;
  cleanup.performSimpleCleanup();
  // The clean-up starts its requests and returns; the helper ends only later, once the events have
  // been processed.
  EXPECT_TRUE(OwnChildren::running(helper)) << "the clean-up returns before its requests end";
  EXPECT_TRUE(testsupport::processEventsUntil([&log] { return log.contains("✅ Simple cleanup completed"); }));
  // The expected lines show the Yo request finding nothing and the ffmpeg request ending the
  // helper, before the completion line.
  EXPECT_EQ(log.lines, (QStringList{"🧹 Performing simple process cleanup...", "ℹ️ No processes found to kill: pkill -f Yo",
                                    "✅ Cleanup command executed: pkill -f ffmpeg", "✅ Simple cleanup completed"}));
  EXPECT_FALSE(OwnChildren::running(helper));
}
