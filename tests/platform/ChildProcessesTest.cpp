#include "platform/ChildProcesses.h"

#include "ProcessDecoys.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

// A stop returns at once: a child that ignores the terminate request is killed, with its whole
// process group, once the grace has passed on the platform clock, while the event loop runs on;
// its completion comes once, after the child has been reaped.
TEST(ChildProcesses, StopsAStubbornChildWithoutBlockingAndLeavesOtherProcessesAlone) {
  testsupport::TempDir dir;
  testsupport::ProcessDecoys decoys(dir.path());
  ASSERT_TRUE(decoys.allAlive());
  platform::ScopedManualClock clock;

  auto& registry = platform::ChildProcesses::shared();
  // Ignores SIGTERM, and has a grandchild of its own in the same group.
  QProcess* child = registry.start("/bin/sh", {"-c", "trap '' TERM; echo ready; sleep 60 & wait"});
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(child->waitForReadyRead(5000)) << "the trap is set";
  QPointer<QProcess> watched(child);
  const qint64 pid = child->processId();
  EXPECT_TRUE(registry.isRunningChild(child));

  int completions = 0;
  bool ended = false;
  registry.stop(child, SIGTERM, 2000, [&](bool e) {
    ++completions;
    ended = e;
  });
  EXPECT_EQ(completions, 0) << "the stop returned before the child ended";
  // The event loop runs meanwhile: other work goes on, the child stays, nothing is answered.
  bool otherWorkRan = false;
  QTimer::singleShot(0, [&] { otherWorkRan = true; });
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return otherWorkRan; }));
  clock->advance(1999);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(registry.isRunningChild(watched)) << "terminate alone does not end it";
  EXPECT_EQ(completions, 0);

  clock->advance(1);  // the grace has passed: killed
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return completions > 0; }));
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(registry.isRunningChild(watched));
  // The grandchild was killed with its group; it is gone once whoever inherited it has reaped it.
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return ::kill(static_cast<pid_t>(-pid), 0) != 0; }))
      << "the whole process group is gone";
  clock->advance(10000);
  QCoreApplication::processEvents();
  EXPECT_EQ(completions, 1) << "the completion comes once";

  // Several at once: one grace for all, one answer.
  QProcess* a = registry.start("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 60"});
  QProcess* b = registry.start("/bin/sleep", {"60"});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->waitForReadyRead(5000));
  std::optional<platform::ChildProcesses::StopOutcome> outcome;
  registry.stopAll(SIGTERM, 500, [&](const auto& o) { outcome = o; });
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return !registry.isRunningChild(b); })) << "sleep ends on terminate";
  EXPECT_FALSE(outcome) << "one child is still there";
  clock->advance(500);
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->matched, 2);
  EXPECT_TRUE(outcome->allEnded);

  EXPECT_TRUE(decoys.allAlive());
}

TEST(ChildProcesses, NeverSignalsAReapedOrForeignProcess) {
  auto& registry = platform::ChildProcesses::shared();
  platform::ChildProcesses::Options options;
  options.deleteWhenFinished = false;
  QProcess* quick = registry.start("/bin/true", {}, options);
  ASSERT_NE(quick, nullptr);
  ASSERT_TRUE(quick->waitForFinished(60000));
  EXPECT_FALSE(registry.isRunningChild(quick));
  EXPECT_FALSE(registry.signal(quick, SIGTERM));
  bool answered = false;
  registry.stop(quick, SIGTERM, 2000, [&](bool ended) { answered = ended; });  // nothing to do
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return answered; }));
  delete quick;

  QProcess foreign;
  foreign.start("/bin/sleep", {"30"});
  ASSERT_TRUE(foreign.waitForStarted());
  EXPECT_FALSE(registry.isRunningChild(&foreign));
  EXPECT_FALSE(registry.signal(&foreign, SIGKILL));
  std::optional<platform::ChildProcesses::StopOutcome> outcome;
  registry.stopAll(SIGTERM, 100, [&](const auto& o) { outcome = o; });
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->matched, 0);
  EXPECT_EQ(foreign.state(), QProcess::Running);
  foreign.kill();
  foreign.waitForFinished();
}

TEST(ChildProcesses, StartsWithoutAShellInItsOwnGroup) {
  auto& registry = platform::ChildProcesses::shared();
  platform::ChildProcesses::Options options;
  options.deleteWhenFinished = false;
  // The argument reaches the program verbatim: no shell expands it.
  QProcess* echo = registry.start("/bin/echo", {"$HOME; rm -rf /tmp/x"}, options);
  ASSERT_NE(echo, nullptr);
  ASSERT_TRUE(echo->waitForFinished(60000));
  EXPECT_EQ(echo->readAllStandardOutput(), QByteArray("$HOME; rm -rf /tmp/x\n"));
  delete echo;

  QProcess* group = registry.start("/bin/sh", {"-c", "ps -o pgid= -p $$"}, options);
  ASSERT_NE(group, nullptr);
  const qint64 pid = group->processId();
  ASSERT_TRUE(group->waitForFinished(60000));
  EXPECT_EQ(group->readAllStandardOutput().trimmed().toLongLong(), pid);
  delete group;

  QString error;
  EXPECT_EQ(registry.start("/nonexistent/tool", {}, {}, &error), nullptr);
  EXPECT_FALSE(error.isEmpty());
}
