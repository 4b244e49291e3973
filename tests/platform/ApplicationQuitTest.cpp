#include "LoopbackPorts.h"
#include "TempHome.h"

#include "platform/Defaults.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

// The program quits through its normal quit path, with status 0, on each termination signal.
TEST(Application, QuitsCleanlyOnTerminationSignals) {
  const QString exe = qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    testsupport::TempHome home;
    {
      // The program's WebSocket server goes to a free port, not the fixed one.
      platform::Defaults stored(QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json",
                                platform::Defaults::Mode::Cached);
      stored.setDouble("BrowserExtensionPort", testsupport::freeLoopbackPort());
      ASSERT_TRUE(stored.synchronize());
    }
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DRAVOLIN_LOG", "1");
    app.setProcessEnvironment(env);
    app.setReadChannel(QProcess::StandardError);
    app.start(exe, {});
    ASSERT_TRUE(app.waitForStarted(10000)) << exe.toStdString();
    // Its quit handlers are in place once the launch has logged that it started.
    QByteArray output;
    const QDeadlineTimer patience(120000);
    while (!output.contains("started successfully") && app.state() == QProcess::Running && !patience.hasExpired()) {
      app.waitForReadyRead(1000);
      output += app.readAllStandardError();
    }
    ASSERT_TRUE(output.contains("started successfully")) << output.toStdString();
    ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
    ::kill(static_cast<pid_t>(app.processId()), sig);
    // A bound for a stuck quit only: on a busy machine the quit path may take its time.
    const bool ended = app.waitForFinished(120000);
    output += app.readAllStandardError();
    ASSERT_TRUE(ended) << sig << "\n" << output.toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << sig;
    EXPECT_EQ(app.exitCode(), 0) << sig;
  }
}
