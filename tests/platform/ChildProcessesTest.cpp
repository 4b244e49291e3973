#include "platform/ChildProcesses.h"

#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A process this program did not start through the registry (spawned directly), with its output
// away from the test's pipes.
pid_t spawnDecoy(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool alive(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // it exited (and is now reaped)
  return ::kill(pid, 0) == 0;
}

void endDecoy(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(ChildProcesses, EndsItsOwnStubbornChildAndLeavesOtherProcessesAlone) {
  testsupport::TempDir dir;
  // A decoy named like the torrent tool, and one whose command line carries the program's name.
  const std::string fakeTool = dir.file("aria2c");
  std::filesystem::copy_file("/bin/sleep", fakeTool);
  const pid_t decoyTool = spawnDecoy(fakeTool, {fakeTool, "60"});
  const pid_t decoyNamed = spawnDecoy("/bin/sleep", {"Dravolin-helper", "60"});
  ASSERT_GT(decoyTool, 0);
  ASSERT_GT(decoyNamed, 0);

  auto& registry = platform::ChildProcesses::shared();
  // Ignores SIGTERM, and has a grandchild of its own in the same group.
  QProcess* child = registry.start("/bin/sh", {"-c", "trap '' TERM; sleep 60 & wait"});
  ASSERT_NE(child, nullptr);
  const qint64 pid = child->processId();
  EXPECT_TRUE(registry.isRunningChild(child));

  EXPECT_TRUE(registry.stop(child, SIGTERM, 300));
  EXPECT_EQ(child->state(), QProcess::NotRunning);
  EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
  EXPECT_NE(::kill(static_cast<pid_t>(-pid), 0), 0) << "the whole process group is gone";

  EXPECT_TRUE(alive(decoyTool));
  EXPECT_TRUE(alive(decoyNamed));

  registry.stopAll(SIGTERM, 300);
  EXPECT_TRUE(alive(decoyTool));
  EXPECT_TRUE(alive(decoyNamed));
  endDecoy(decoyTool);
  endDecoy(decoyNamed);
}

TEST(ChildProcesses, NeverSignalsAReapedOrForeignProcess) {
  auto& registry = platform::ChildProcesses::shared();
  platform::ChildProcesses::Options options;
  options.deleteWhenFinished = false;
  QProcess* quick = registry.start("/bin/true", {}, options);
  ASSERT_NE(quick, nullptr);
  ASSERT_TRUE(quick->waitForFinished(5000));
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
  ASSERT_TRUE(echo->waitForFinished(5000));
  EXPECT_EQ(echo->readAllStandardOutput(), QByteArray("$HOME; rm -rf /tmp/x\n"));
  delete echo;

  QProcess* group = registry.start("/bin/sh", {"-c", "ps -o pgid= -p $$"}, options);
  ASSERT_NE(group, nullptr);
  const qint64 pid = group->processId();
  ASSERT_TRUE(group->waitForFinished(5000));
  EXPECT_EQ(group->readAllStandardOutput().trimmed().toLongLong(), pid);
  delete group;

  QString error;
  EXPECT_EQ(registry.start("/nonexistent/tool", {}, {}, &error), nullptr);
  EXPECT_FALSE(error.isEmpty());
}
