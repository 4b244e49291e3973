#include "platform/ChildProcesses.h"

#include "ProcessDecoys.h"
#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

TEST(ChildProcesses, EndsItsOwnStubbornChildAndLeavesOtherProcessesAlone) {
  testsupport::TempDir dir;
  testsupport::ProcessDecoys decoys(dir.path());
  ASSERT_TRUE(decoys.allAlive());

  auto& registry = platform::ChildProcesses::shared();
  // Ignores SIGTERM, and has a grandchild of its own in the same group.
  QProcess* child = registry.start("/bin/sh", {"-c", "trap '' TERM; sleep 60 & wait"});
  ASSERT_NE(child, nullptr);
  const qint64 pid = child->processId();
  EXPECT_TRUE(registry.isRunningChild(child));

  EXPECT_TRUE(registry.stop(child, SIGTERM, 300));
  EXPECT_EQ(child->state(), QProcess::NotRunning);
  EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
  // The grandchild was killed with its group; it is gone once whoever inherited it has reaped it.
  bool groupGone = false;
  for (int i = 0; i < 500 && !groupGone; ++i) {
    groupGone = ::kill(static_cast<pid_t>(-pid), 0) != 0;
    if (!groupGone) ::usleep(10000);
  }
  EXPECT_TRUE(groupGone) << "the whole process group is gone";

  EXPECT_TRUE(decoys.allAlive());
  registry.stopAll(SIGTERM, 300);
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
  EXPECT_TRUE(registry.stop(quick));  // nothing to do
  delete quick;

  QProcess foreign;
  foreign.start("/bin/sleep", {"30"});
  ASSERT_TRUE(foreign.waitForStarted());
  EXPECT_FALSE(registry.isRunningChild(&foreign));
  EXPECT_FALSE(registry.signal(&foreign, SIGKILL));
  registry.stopAll(SIGTERM, 100);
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
