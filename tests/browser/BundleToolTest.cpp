// tools/dravolin-bundle, run as people run it.
#include "BundleTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// exitCode stays -1 when the tool did not finish within 30 seconds, so a hang fails the exit-code
// check instead of stalling the suite.
struct ToolRun {
  int exitCode = -1;
  QByteArray out;
};

ToolRun runTool(const QString& path) {
  QProcess process;
  process.start(QStringLiteral(DRAVOLIN_BUNDLE_PROGRAM), {path});
  ToolRun run;
  if (!process.waitForFinished(30000)) return run;
  run.exitCode = process.exitCode();
  // Only standard output is kept; the tool's single JSON line is expected there, and standard
  // error is not looked at.
  run.out = process.readAllStandardOutput();
  return run;
}

// Bundles written by plistlib in either form give the same line; the members keep their order.
TEST(BundleTool, PrintsBothReadingsOfABundle) {
  for (const char* name : {"xml.zip.download", "binary.zip.download"}) {
    const ToolRun run = runTool(bundletest::bundle(name));
    EXPECT_EQ(run.exitCode, 0) << name;
    // The whole line is compared byte for byte, which pins key order, the UTF-8 name and the
    // trailing newline; originalFileName is the bundle's name without its nine-character
    // ".download", e.g. xml.zip.download gives xml.zip.
    EXPECT_EQ(run.out.toStdString(),
              std::string(R"({"ok":true,"excluded":false,"folderMonitor":{"url":"https://example.com/files/archive.zip?token=secret",)"
                          R"("fileName":"Résumé 📄.zip","fileSize":123456789012,"contentType":"application/zip","originalFileName":")") +
                  QString::fromLatin1(name).chopped(9).toStdString() +
                  R"("},"bundleMonitor":{"url":"https://example.com/files/archive.zip?token=secret","fileName":"Résumé 📄.zip",)"
                  R"("fileSize":123456789012,"identifier":"5A1B2C3D-0000-4000-8000-000000000001","dateAdded":1709296215}})"
                  "\n")
        << name;
  }

  // These fixtures are checked only for which parts are present: the photo bundle is excluded yet
  // still read, the list under Contents feeds only the folder monitor, and the list without a URL
  // gives neither reading.
  const struct {
    const char* name;
    bool excluded;
    bool folder;
    bool bundle;
  } cases[] = {
      {"photo.JPG.download", true, true, true},
      {"contents.zip.download", false, true, false},
      {"nourl.zip.download", false, false, false},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(bundletest::bundle(c.name));
    EXPECT_EQ(run.exitCode, 0) << c.name;
    const QJsonObject line = QJsonDocument::fromJson(run.out).object();
    EXPECT_TRUE(line.value("ok").toBool()) << c.name;
    EXPECT_EQ(line.value("excluded").toBool(), c.excluded) << c.name;
    EXPECT_EQ(line.value("folderMonitor").isObject(), c.folder) << c.name;
    EXPECT_EQ(line.value("bundleMonitor").isObject(), c.bundle) << c.name;
  }
}

// An entry that fails the entry test gets {"ok":false,...} and exit 1, at once (a FIFO in place
// of the list is not waited on).
TEST(BundleTool, RefusesWhatFailsTheEntryTest) {
  testsupport::TempDir dir;
  const QString root = QString::fromStdString(dir.path());
  ASSERT_TRUE(bundletest::makeLink(bundletest::bundle("xml.zip.download"), root + "/link.zip.download"));
  // The FIFO sits where Info.plist belongs; opening it for reading would block with no writer, so
  // a tool that did not refuse it first would run into runTool's 30-second bound.
  ASSERT_TRUE(QDir().mkpath(root + "/fifo.zip.download"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo.zip.download/Info.plist").constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(root + "/bad.zip.download"));
  // A half-truncated list is a regular file that does not parse, so only the "Info.plist: " prefix
  // of its reason is checked, leaving the parser's detail free.
  ASSERT_TRUE(QFile::copy(bundletest::list("truncated-half.plist"), root + "/bad.zip.download/Info.plist"));

  const struct {
    QString path;
    const char* error;
  } cases[] = {
      {root + "/link.zip.download", "a symbolic link, not a real directory"},
      {root + "/fifo.zip.download", "Info.plist: not a regular file"},
      {root + "/bad.zip.download", "Info.plist: "},
      {bundletest::list("types.xml.plist"), "the name does not end in .download"},
      {root + "/gone.zip.download", "nothing at the path"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(c.path);
    EXPECT_EQ(run.exitCode, 1) << c.path.toStdString();
    const QJsonObject line = QJsonDocument::fromJson(run.out).object();
    // QJsonObject keeps its keys sorted, so this demands exactly the two members error and ok and
    // nothing more.
    EXPECT_EQ(line.keys(), QStringList({"error", "ok"})) << run.out.toStdString();
    EXPECT_EQ(line.value("ok"), QJsonValue(false));
    EXPECT_TRUE(line.value("error").toString().startsWith(QLatin1String(c.error))) << run.out.toStdString();
  }
}

}  // namespace
