#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"

#include "FileSizeLimit.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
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

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files beside `path` whose names begin with its name and a dot.
QStringList besides(const QString& path) {
  const QFileInfo info(path);
  return QDir(info.absolutePath()).entryList({info.fileName() + ".*"}, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

using testsupport::FileSizeLimit;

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

  ASSERT_TRUE(d.synchronize());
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
  ASSERT_TRUE(d.synchronize());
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

TEST(Defaults, AFailedWriteKeepsThePreviousFileAndSaysWhy) {
  // Where the disk fills: at once, while the bytes still sit in the file's buffer (the write
  // itself succeeds and only the flush fails), and while the bytes are being written.
  const struct {
    const char* where;
    rlim_t limit;
    int dataBytes;
  } cases[] = {{"at once", 1, 6000}, {"at the flush", 4096, 6000}, {"while writing", 40000, 300000}};
  for (const auto& c : cases) {
    testsupport::TempHome home;
    const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
    Defaults d(path, Defaults::Mode::Cached);
    d.setString("kept", "old");
    ASSERT_TRUE(d.synchronize());
    const QByteArray before = readAll(path);

    d.setData("big", QByteArray(c.dataBytes, 'x'));
    {
      FileSizeLimit full(c.limit);
      EXPECT_FALSE(d.synchronize()) << c.where;
    }
    EXPECT_FALSE(d.lastWriteError().isEmpty()) << c.where;
    EXPECT_EQ(readAll(path), before) << c.where << ": the previous file is untouched";
    EXPECT_TRUE(besides(path).isEmpty()) << c.where << ": no temporary file is left: " << besides(path).join(" ").toStdString();
    EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).string("kept"), "old") << c.where;

    // With room again, the pending change is written.
    ASSERT_TRUE(d.synchronize()) << c.where;
    EXPECT_TRUE(d.lastWriteError().isEmpty());
    EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("big"), QByteArray(c.dataBytes, 'x')) << c.where;
  }
}

// A deferred write that fails keeps its changes, says so, and is tried again later without another
// change: once there is room, the changes reach the file.
TEST(Defaults, AFailedWriteIsToldAndTriedAgain) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  Defaults d(path, Defaults::Mode::Cached);
  std::vector<std::pair<bool, QString>> writes;
  QObject::connect(&d, &Defaults::written, [&](bool ok, const QString& error) { writes.emplace_back(ok, error); });
  d.setData("list", QByteArray(6000, 'a'));
  clock->advance(Defaults::kWriteIntervalMs);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].first);
  {
    FileSizeLimit full(4096);
    d.setData("list", QByteArray(6000, 'b'));
    clock->advance(Defaults::kWriteIntervalMs);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_FALSE(writes[1].first);
    EXPECT_FALSE(writes[1].second.isEmpty()) << "the reason";
    clock->advance(Defaults::kRetryIntervalMs - 1);
    EXPECT_EQ(writes.size(), 2u) << "no attempt before the retry is due";
    clock->advance(1);
    ASSERT_EQ(writes.size(), 3u) << "tried again without another change";
    EXPECT_FALSE(writes[2].first);
  }
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("list"), QByteArray(6000, 'a')) << "the previous file is kept";
  clock->advance(Defaults::kRetryIntervalMs);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_TRUE(writes[3].first);
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("list"), QByteArray(6000, 'b')) << "written once there was room";
  clock->advance(10 * Defaults::kRetryIntervalMs);
  EXPECT_EQ(writes.size(), 4u) << "nothing more to write";
}

TEST(Defaults, StrayTemporaryFilesOfTheStoreGoAtStart) {
  testsupport::TempHome home;
  const QString dir = QString::fromStdString(home.configDir()) + "/Dravolin";
  const QString path = dir + "/defaults.json";
  writeRaw(path, R"({"kept":"yes"})");
  const QStringList strays{"defaults.json.aB3xYz", "defaults.json.QWERTY"};
  const QStringList others{"defaults.json.corrupt", "defaults.json.lock",  "defaults.json.abcde",
                           "defaults.json.abcdefg", "defaults.json.ab-cde", "other.json.aB3xYz",
                           "downloadItems.corrupt.json"};
  for (const QString& name : strays + others) writeRaw(dir + "/" + name, "{");
  QDir().mkpath(dir + "/defaults.json.FOLDER");
  QDir().mkpath(dir + "/sub");
  writeRaw(dir + "/sub/defaults.json.aB3xYz", "{");

  Defaults d(path, Defaults::Mode::Cached);
  EXPECT_EQ(d.string("kept"), "yes");
  for (const QString& name : strays) EXPECT_FALSE(QFileInfo::exists(dir + "/" + name)) << name.toStdString();
  for (const QString& name : others + QStringList{"defaults.json.FOLDER", "sub/defaults.json.aB3xYz"}) {
    EXPECT_TRUE(QFileInfo::exists(dir + "/" + name)) << name.toStdString();
  }
}

TEST(Defaults, ChangesAreWrittenAtMostOncePerIntervalAndSynchronizeWritesAtOnce) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  Defaults d(path, Defaults::Mode::Cached);
  auto onDisk = [&] { return readJson(path).value("n"); };
  constexpr int64_t interval = Defaults::kWriteIntervalMs;

  d.setDouble("n", 1);
  clock->advance(interval - 1);
  EXPECT_FALSE(QFileInfo::exists(path)) << "written half a second after the first change";
  d.setDouble("n", 2);
  clock->advance(1);
  EXPECT_EQ(onDisk(), QJsonValue(2)) << "one write carries both changes";
  EXPECT_EQ(d.doubleValue("n"), 2);

  // A synchronize writes at once; a change right after it waits the whole interval.
  d.setDouble("n", 3);
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(onDisk(), QJsonValue(3));
  d.setDouble("n", 4);
  clock->advance(interval - 1);
  EXPECT_EQ(onDisk(), QJsonValue(3));
  clock->advance(1);
  EXPECT_EQ(onDisk(), QJsonValue(4));

  // A produced value is made at the write; once its producer is gone the key keeps what it had.
  auto text = std::make_shared<const Defaults::DataProducer>([](const Defaults::DataSink& sink) { return sink("made"); });
  d.setDataProducer("made", text);
  EXPECT_EQ(d.data("made"), QByteArray("made")) << "read before the write: made on demand";
  clock->advance(interval);
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("made"), QByteArray("made"));
  {
    auto gone = std::make_shared<const Defaults::DataProducer>([](const Defaults::DataSink& sink) { return sink("new"); });
    d.setDataProducer("made", gone);
  }
  d.setDouble("n", 5);
  clock->advance(interval);
  EXPECT_EQ(onDisk(), QJsonValue(5));
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("made"), QByteArray("made"));
  EXPECT_EQ(clock->pendingCount(), 0u) << "nothing is left to write";

  // A launch holds the paced writes until its window's first frame: a write that comes due waits
  // for the end of the hold (then the interval); a synchronize writes all the same.
  d.holdWrites(true);
  d.setDouble("n", 6);
  clock->advance(10 * interval);
  EXPECT_EQ(onDisk(), QJsonValue(5)) << "held";
  d.holdWrites(false);
  clock->advance(interval - 1);
  EXPECT_EQ(onDisk(), QJsonValue(5));
  clock->advance(1);
  EXPECT_EQ(onDisk(), QJsonValue(6)) << "written once the hold has ended";
  d.holdWrites(true);
  d.setDouble("n", 7);
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(onDisk(), QJsonValue(7)) << "a synchronize does not wait";
  d.setDouble("n", 8);
  EXPECT_TRUE(d.synchronizeUnlessHeld());
  EXPECT_EQ(onDisk(), QJsonValue(7)) << "unless held, it waits for the hold";
  d.holdWrites(false);
  clock->advance(interval);
  EXPECT_EQ(onDisk(), QJsonValue(8));
  d.setDouble("n", 9);
  EXPECT_TRUE(d.synchronizeUnlessHeld());
  EXPECT_EQ(onDisk(), QJsonValue(9)) << "without a hold, at once";
  EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(Defaults, LargeDataValuesAreReadBackFromTheFile) {
  testsupport::TempHome home;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  QByteArray big(300001, Qt::Uninitialized);
  QRandomGenerator generator(7);
  for (char& c : big) c = static_cast<char>(generator.bounded(256));
  {
    Defaults d(path, Defaults::Mode::Cached);
    d.setData("list", big);
    d.setString("x", "1");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(d.data("list"), big);
    d.setString("x", "2");  // the next write carries the value over from the previous file
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(d.data("list"), big);
    EXPECT_EQ(Defaults::decodeData(*d.object("list")), big);
    EXPECT_TRUE(d.contains("list"));
  }
  Defaults again(path, Defaults::Mode::Cached);
  EXPECT_EQ(again.data("list"), big);
  EXPECT_EQ(again.string("x"), "2");
  EXPECT_EQ(QByteArray::fromBase64(readJson(path)["list"].toObject()["$data"].toString().toLatin1()), big);

  // Written by something else: escaped or broken base64 text reads as the strict decoder reads it.
  const QString text = QString::fromLatin1(big.toBase64());
  const QByteArray escaped = "{\"list\":{\"$data\":\"" + text.toLatin1().replace("/", "\\/") + "\"}}";
  const QByteArray broken = "{\"list\":{\"$data\":\"" + text.toLatin1().replace("A", "*") + "\"}, \"x\": true}";
  writeRaw(path, escaped);
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("list"), big);
  writeRaw(path, broken);
  Defaults withBroken(path, Defaults::Mode::Cached);
  EXPECT_FALSE(withBroken.data("list").has_value());
  EXPECT_TRUE(withBroken.contains("list"));
  EXPECT_TRUE(withBroken.boolValue("x"));
}

TEST(Defaults, AStreamedValueIsWrittenAtOnceAndAFailureKeepsThePreviousOne) {
  testsupport::TempHome home;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  Defaults d(path, Defaults::Mode::Cached);
  // Pieces of uneven sizes, so that base64 groups span them.
  auto pieces = [](char fill, int count) {
    return [fill, count](const Defaults::DataSink& sink) {
      for (int i = 0; i < count; ++i) {
        if (!sink(QByteArray(1000 + i % 7, fill))) return false;
      }
      return true;
    };
  };
  auto expected = [](char fill, int count) {
    QByteArray all;
    for (int i = 0; i < count; ++i) all += QByteArray(1000 + i % 7, fill);
    return all;
  };
  d.setString("other", "pending");
  ASSERT_TRUE(d.writeData("list", pieces('a', 200)));
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("list"), expected('a', 200)) << "on disk at once";
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).string("other"), "pending") << "with the pending changes";
  EXPECT_EQ(d.data("list"), expected('a', 200));

  const struct {
    const char* why;
    std::function<bool(const Defaults::DataSink&)> produce;
    rlim_t limit;
  } failures[] = {
      {"the producer gives up", [](const Defaults::DataSink& sink) { return sink("partial") && false; }, RLIM_INFINITY},
      {"the disk is full", pieces('b', 300), 100000},
  };
  for (const auto& f : failures) {
    {
      FileSizeLimit full(f.limit);
      EXPECT_FALSE(d.writeData("list", f.produce)) << f.why;
    }
    EXPECT_FALSE(d.lastWriteError().isEmpty()) << f.why;
    EXPECT_EQ(d.data("list"), expected('a', 200)) << f.why << ": the previous value stays";
    EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("list"), expected('a', 200)) << f.why;
    EXPECT_TRUE(besides(path).isEmpty()) << f.why;
  }
}

// Data is written as standard base64 with padding, whatever the length of its last group.
TEST(Defaults, DataIsWrittenAsStandardBase64) {
  testsupport::TempHome home;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  Defaults d(path, Defaults::Mode::Cached);
  for (int n = 0; n <= 7; ++n) {
    const QByteArray bytes = QByteArray("\xff\x00\xfe\x01\x80\x7f\x3e\x3f", 8).left(n);
    d.setData("v", bytes);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(readJson(path)["v"].toObject()["$data"].toString().toLatin1(), bytes.toBase64()) << n;
  }
}

// A value of megabytes is read back in runs at once; a broken character in one of them leaves the
// decision to the strict decoder.
TEST(Defaults, AValueOfMegabytesReadsBackWhole) {
  testsupport::TempHome home;
  const QString path = QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json";
  QByteArray big(3 * 1024 * 1024 + 2, Qt::Uninitialized);
  QRandomGenerator generator(11);
  for (char& c : big) c = static_cast<char>(generator.bounded(256));
  {
    Defaults d(path, Defaults::Mode::Cached);
    d.setData("list", big);
    ASSERT_TRUE(d.synchronize());
  }
  EXPECT_EQ(Defaults(path, Defaults::Mode::Cached).data("list"), big);

  QByteArray text = big.toBase64();
  text[text.size() / 2] = '*';
  writeRaw(path, "{\"list\":{\"$data\":\"" + text + "\"}}");
  EXPECT_FALSE(Defaults(path, Defaults::Mode::Cached).data("list").has_value());
}
