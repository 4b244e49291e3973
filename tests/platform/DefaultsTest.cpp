#include "platform/Defaults.h"
#include "platform/Paths.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::Defaults;

namespace {

QJsonObject readJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

void writeRaw(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

TEST(Defaults, StoresValuesInTheDocumentedOnDiskForm) {
  testsupport::TempHome home;
  Defaults& d = Defaults::standard();
  EXPECT_EQ(d.filePath(), QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json");

  d.setBool("flag", true);
  d.setDouble("number", 2.5);
  d.setString("text", "héllo");
  d.setObject("list", QJsonArray{QJsonValue(1), QJsonValue("two")});
  d.setData("blob", QByteArray("\x00\x01payload", 9));
  d.setDate("when", QDateTime::fromSecsSinceEpoch(978307200 + 725760000, Qt::UTC));  // 2024-01-01

  const QJsonObject disk = readJson(d.filePath());
  EXPECT_EQ(disk["flag"], QJsonValue(true));
  EXPECT_EQ(disk["number"], QJsonValue(2.5));
  EXPECT_EQ(disk["text"], QJsonValue("héllo"));
  EXPECT_EQ(disk["list"], QJsonValue(QJsonArray{QJsonValue(1), QJsonValue("two")}));
  EXPECT_EQ(disk["blob"].toObject()["$data"].toString(), QString::fromLatin1(QByteArray("\x00\x01payload", 9).toBase64()));
  EXPECT_EQ(disk["when"].toObject()["$date"].toDouble(), 725760000.0);

  EXPECT_EQ(d.data("blob").value(), QByteArray("\x00\x01payload", 9));
  EXPECT_EQ(d.date("when")->toSecsSinceEpoch(), 978307200 + 725760000);
  EXPECT_EQ(modeOf(d.filePath()), 0600);
  EXPECT_EQ(modeOf(QFileInfo(d.filePath()).absolutePath()), 0700);
}

TEST(Defaults, TellsAbsentFromPresentAndTypedReadsFallBack) {
  testsupport::TempHome home;
  Defaults& d = Defaults::standard();
  EXPECT_FALSE(d.object("missing").has_value());
  d.setBool("off", false);
  ASSERT_TRUE(d.object("off").has_value());
  EXPECT_FALSE(d.boolValue("off", true));
  EXPECT_TRUE(d.boolValue("missing", true));
  d.setString("s", "x");
  EXPECT_TRUE(d.boolValue("s", true)) << "a value of another type reads as the fallback";
  EXPECT_FALSE(d.data("s").has_value());
  d.remove("s");
  EXPECT_FALSE(d.contains("s"));
}

TEST(Defaults, ValuesSurviveANewInstanceAndNotifyChanges) {
  testsupport::TempHome home;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  {
    Defaults d(path, Defaults::Mode::Cached);
    QSignalSpy spy(&d, &Defaults::changed);
    d.setString("key", "value");
    d.remove("key");
    d.setString("kept", "yes");
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), "key");
    EXPECT_TRUE(d.synchronize());
  }
  Defaults again(path, Defaults::Mode::Cached);
  EXPECT_EQ(again.string("kept"), "yes");
  EXPECT_FALSE(again.contains("key"));
}

TEST(Defaults, UnparsableFileReadsEmptyAndIsKeptBeforeTheFirstWrite) {
  testsupport::TempHome home;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  writeRaw(path, "{ this is not json");

  Defaults d(path, Defaults::Mode::Cached);
  EXPECT_FALSE(d.contains("anything"));
  EXPECT_FALSE(QFile::exists(path + ".corrupt")) << "nothing is copied until something would overwrite it";

  d.setString("fresh", "value");
  QFile backup(path + ".corrupt");
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(backup.readAll(), QByteArray("{ this is not json"));
  EXPECT_EQ(readJson(path)["fresh"], QJsonValue("value"));
}

TEST(Defaults, KeepsAnUndecodableValueBesideTheFile) {
  testsupport::TempHome home;
  Defaults& d = Defaults::standard();
  d.setData("downloadItems", QByteArray("[{\"broken\":"));
  const QString backup = d.keepCorruptValue("downloadItems");
  EXPECT_EQ(backup, QFileInfo(d.filePath()).absolutePath() + "/downloadItems.corrupt.json");
  QFile f(backup);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("[{\"broken\":"));
  EXPECT_EQ(modeOf(backup), 0600);
  EXPECT_TRUE(d.keepCorruptValue("absent").isEmpty());
}

TEST(Defaults, SharedSuiteIsReadFreshAndConcurrentWritersLoseNothing) {
  testsupport::TempHome home;
  Defaults& suite = Defaults::suite(Defaults::kAppGroup);
  EXPECT_TRUE(suite.filePath().endsWith("/Dravolin/group.com.dravolin.downloads.json"));

  // Another process's write is seen at once.
  Defaults other(suite.filePath(), Defaults::Mode::Shared);
  other.setString("fromOther", "1");
  EXPECT_EQ(suite.string("fromOther"), "1");

  const QString writer = qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/tests/platform/suite_writer";
  ASSERT_TRUE(QFileInfo(writer).isExecutable()) << writer.toStdString();
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 25;
  std::vector<std::unique_ptr<QProcess>> procs;
  for (int i = 0; i < kWriters; ++i) {
    auto p = std::make_unique<QProcess>();
    p->start(writer, {suite.filePath(), QString("w%1-").arg(i), QString::number(kKeysEach)});
    procs.push_back(std::move(p));
  }
  for (auto& p : procs) {
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  for (int i = 0; i < kWriters; ++i) {
    for (int k = 0; k < kKeysEach; ++k) {
      EXPECT_TRUE(suite.contains(QString("w%1-%2").arg(i).arg(k))) << i << " " << k;
    }
  }
}
