#include "TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

// The program quits through its normal quit path, with status 0, on each termination signal.
TEST(Application, QuitsCleanlyOnTerminationSignals) {
  const QString exe = qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    testsupport::TempHome home;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DRAVOLIN_LOG", "1");
    app.setProcessEnvironment(env);
    app.start(exe, {});
    ASSERT_TRUE(app.waitForStarted(10000)) << exe.toStdString();
    // Wait until it runs its event loop (it logs nothing before then; give it a moment).
    app.waitForFinished(500);
    ASSERT_EQ(app.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(app.processId()), sig);
    ASSERT_TRUE(app.waitForFinished(10000)) << sig;
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << sig;
    EXPECT_EQ(app.exitCode(), 0) << sig;
  }
}
