// tools/dravolin-probe, run as people run it.
#include "SourcesTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace sourcestest;

// Holds one run's result; exitCode keeps -1 when the program did not finish in time, so a hang
// fails the exit-code checks instead of passing.
struct ProbeRun {
  int exitCode = -1;
  QString out, err;
};

// Starts the probe program with the URL as its only argument and waits up to kPatienceMs; both
// streams are read only after it exits, and a timeout returns the run untouched.
ProbeRun probe(const QString& url) {
  QProcess process;
  process.start(QStringLiteral(DRAVOLIN_PROBE_PROGRAM), {url});
  ProbeRun run;
  if (!process.waitForFinished(kPatienceMs)) return run;
  run.exitCode = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(ProbeTool, PrintsWhatTheResolverFound) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string path = "/files/setup.bin?size=12345&redirect=1&disposition=Setup%201.0.zip";
  const ProbeRun found = probe(QString::fromStdString(server.Url(path)));
  EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
  // The expected url line carries redirect=0 where the request had redirect=1, so the probe prints
  // the address it ended at; the name comes from the disposition with %20 decoded to a space.
  EXPECT_EQ(found.out.toStdString(),
            "url: " + server.Url("/files/setup.bin?size=12345&redirect=0&disposition=Setup%201.0.zip") +
                "\nname: Setup 1.0.zip\nsize: 12345\ntype: Compressed\nstep: fast analysis\n");

  // A non-web scheme is refused with exit code 1, nothing on standard output and the reason on
  // standard error.
  const ProbeRun refused = probe(QStringLiteral("file:///etc/passwd"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.out.isEmpty());
  EXPECT_TRUE(refused.err.contains(QStringLiteral("error: Only http and https links are supported"))) << refused.err.toStdString();
}

}  // namespace
