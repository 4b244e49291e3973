/*
 * Checks how StorageManager keeps the download list and the app settings in the Defaults store,
 * and what it does with stored values it cannot use. Each fixture test runs in a temporary home
 * with a manual clock and a StorageManager on the standard store. reopen flushes that store and
 * opens a second cached Defaults on the same file, which plays the next launch. Lists and settings
 * are stored as JSON data values, and an unusable value is copied to a key.corrupt.json file
 * beside the store before a later save replaces it. The last test compares the store's base64
 * decoding with Qt's strict decoder.
 */
#include "model/DownloadItemCoding.h"
#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include "QtTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using model::AppSettings;
using model::DownloadItem;
using model::DownloadItemCoding;
using model::DownloadList;
using model::StorageManager;
using platform::Defaults;

namespace {

class StorageTest : public ::testing::Test {
 protected:
  Defaults& defaults() { return Defaults::standard(); }
  QString configDir() { return QFileInfo(defaults().filePath()).absolutePath(); }
  // Path of the backup kept for an unusable stored value: key.corrupt.json in the directory of the
  // defaults file.
  QString backupOf(const QString& key) { return configDir() + "/" + key + ".corrupt.json"; }
  QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A fresh view of the defaults file, as the next launch reads it (after this one has written it).
  std::unique_ptr<Defaults> reopen() {
    // Flushing first puts this launch's writes in the file, so the new view reads them.
    EXPECT_TRUE(defaults().synchronize());
    return std::make_unique<Defaults>(defaults().filePath(), Defaults::Mode::Cached);
  }
  static DownloadList threeRecords() {
    DownloadList list;
    for (const char* name : {"one.iso", "two.mp4", "three.zip"}) {
      list.push_back(std::make_shared<DownloadItem>(name, QString("https://example.com/") + name, 100,
                                                    DownloadItem::FileType::other));
    }
    // The middle record gets a running status and a progress, so the round trip carries state
    // beyond the defaults.
    list[1]->setStatus(DownloadItem::Status::downloading);
    list[1]->setProgress(0.4);
    return list;
  }

  testsupport::TempHome home_;
  platform::ScopedManualClock clock_;
  // Declared after the home and the clock, so by member order it is built once both are in place
  // and works on the temporary store.
  StorageManager storage_;
};

}  // namespace

// In a fresh home nothing is stored, so loading gives an empty list and default settings and
// writes no backup files.
TEST_F(StorageTest, FirstLaunchGivesAnEmptyListAndTheDefaultSettings) {
  EXPECT_EQ(storage_.downloadsKey, "downloadItems");
  EXPECT_EQ(storage_.settingsKey, "appSettings");
  EXPECT_EQ(storage_.statisticsKey, "downloadStatistics");
  EXPECT_TRUE(storage_.loadDownloads().empty());
  EXPECT_EQ(storage_.loadSettings(), AppSettings{});
  EXPECT_TRUE(QDir(configDir()).entryList({"*.corrupt*"}, QDir::Files).isEmpty());
}

TEST_F(StorageTest, ListAndSettingsSurviveARestart) {
  const DownloadList saved = threeRecords();
  storage_.saveDownloads(saved);
  AppSettings settings;
  settings.theme = model::AppTheme::glass;
  settings.cookiesPath = "/tmp/cookies.txt";
  storage_.saveSettings(settings);

  // On disk: data holding a compact JSON array of the three records, in list order.
  ASSERT_TRUE(defaults().synchronize());
  const QJsonObject disk = QJsonDocument::fromJson(readFile(defaults().filePath())).object();
  // The value under downloadItems is a data value, so decodeData unwraps it into the raw bytes of
  // the JSON array.
  const auto bytes = Defaults::decodeData(disk.value("downloadItems"));
  ASSERT_TRUE(bytes);
  const QJsonArray array = QJsonDocument::fromJson(*bytes).array();
  ASSERT_EQ(array.size(), 3);
  EXPECT_EQ(array[0].toObject().value("fileName"), QJsonValue("one.iso"));

  // A manager on the reopened store must give the same ids and the same encoded form for each
  // record, in the saved order.
  auto next = reopen();
  StorageManager afterRestart(next.get());
  const DownloadList loaded = afterRestart.loadDownloads();
  ASSERT_EQ(loaded.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded[i]->id(), saved[i]->id());
    EXPECT_EQ(DownloadItemCoding::encode(*loaded[i]), DownloadItemCoding::encode(*saved[i]));
  }
  EXPECT_EQ(loaded[1]->status(), DownloadItem::Status::downloading) << "reading changes nothing";
  EXPECT_EQ(afterRestart.loadSettings(), settings);

  // An empty list is stored as an empty array.
  storage_.saveDownloads({});
  EXPECT_EQ(defaults().data("downloadItems"), QByteArray("[]"));
  EXPECT_TRUE(storage_.loadDownloads().empty());
}

TEST_F(StorageTest, ALongListIsWrittenAtOnceAndReadBackAsItWas) {
  DownloadList list;
  for (int i = 0; i < 300; ++i) {
    auto item = std::make_shared<DownloadItem>(QString("file%1.bin").arg(i), QString("https://example.com/%1").arg(i),
                                               i * 1000, DownloadItem::FileType::other);
    item->setUserAgent("Mozilla/5.0 (X11; Linux x86_64)");
    list.push_back(item);
  }
  // writeDownloads reports whether the write happened. The 300 records, each with a user agent,
  // are stored as one data value whose bytes equal encodeList of the whole list.
  ASSERT_TRUE(storage_.writeDownloads(list));
  EXPECT_EQ(defaults().data("downloadItems"), DownloadItemCoding::encodeList(list)) << "the same text as a whole encode";
  const DownloadList loaded = StorageManager(reopen().get()).loadDownloads();
  ASSERT_EQ(loaded.size(), list.size());
  // A step of 37 samples records 0, 37, ... 296: nine of them, spread over the list.
  for (size_t i = 0; i < list.size(); i += 37) {
    EXPECT_EQ(DownloadItemCoding::encode(*loaded[i]), DownloadItemCoding::encode(*list[i])) << i;
  }
  EXPECT_EQ(loaded[5]->userAgent(), "Mozilla/5.0 (X11; Linux x86_64)");
}

// A record whose url is removed fails to decode. Loading skips it, keeps the other two in order,
// and logs its 1-based position, the total and its id in upper case without braces.
TEST_F(StorageTest, ABrokenRecordIsSkippedLoggedAndKept) {
  const DownloadList saved = threeRecords();
  QJsonArray array;
  for (const auto& item : saved) array.append(DownloadItemCoding::encode(*item));
  QJsonObject broken = array[1].toObject();
  broken.remove("url");
  array[1] = broken;
  const QByteArray raw = QJsonDocument(array).toJson(QJsonDocument::Compact);
  defaults().setData("downloadItems", raw);

  testsupport::LogCapture log;
  auto next = reopen();
  StorageManager afterRestart(next.get());
  const DownloadList loaded = afterRestart.loadDownloads();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->id(), saved[0]->id());
  EXPECT_EQ(loaded[1]->id(), saved[2]->id());
  EXPECT_TRUE(log.contains("⚠️ Skipped stored download record 2 of 3 (id " +
                           saved[1]->id().toString(QUuid::WithoutBraces).toUpper() + "): member \"url\" is missing"))
      << log.lines.join("\n").toStdString();

  // The stored value is kept before the next save replaces it, and the save does not touch it.
  EXPECT_EQ(readFile(backupOf("downloadItems")), raw);
  // Saving the two loaded records writes over the stored list but not over the backup, which still
  // holds the three-record bytes.
  afterRestart.saveDownloads(loaded);
  EXPECT_EQ(readFile(backupOf("downloadItems")), raw);
  EXPECT_EQ(afterRestart.loadDownloads().size(), 2u);
}

// Each case stores one bad value and expects the fallback, an empty list or default settings, with
// the stored value kept in the key's backup file. Data values are kept as their raw bytes; a plain
// JSON value is kept as compact JSON text, and a lone string is wrapped in a one-element array.
TEST_F(StorageTest, UnusableStoredValuesGiveTheFallbackAndAreKept) {
  struct Case {
    const char* what;
    const char* key;
    QJsonValue stored;
    QByteArray backup;  // expected content of the backup
  };
  const QByteArray notAnArray = R"({"id":"x"})";
  QJsonObject noTheme = AppSettings{}.toJson();
  noTheme.remove("theme");
  QJsonObject lowerTheme = AppSettings{}.toJson();
  // launchAtStartup is set so the check shows that refused settings give defaults for every field,
  // not only the theme.
  lowerTheme["launchAtStartup"] = true;
  lowerTheme["theme"] = "auto";
  const QByteArray noThemeBytes = QJsonDocument(noTheme).toJson(QJsonDocument::Compact);
  const QByteArray lowerThemeBytes = QJsonDocument(lowerTheme).toJson(QJsonDocument::Compact);
  const Case cases[] = {
      {"list not an array", "downloadItems", Defaults::encodeData(notAnArray), notAnArray},
      {"list not valid JSON", "downloadItems", Defaults::encodeData("[{"), "[{"},
      {"list not stored as data", "downloadItems", QJsonArray{1, 2}, "[1,2]"},
      {"settings without a theme", "appSettings", Defaults::encodeData(noThemeBytes), noThemeBytes},
      {"settings with an unknown theme", "appSettings", Defaults::encodeData(lowerThemeBytes), lowerThemeBytes},
      {"settings not stored as data", "appSettings", QJsonValue("Dark"), R"(["Dark"])"},
  };
  for (const Case& c : cases) {
    // A fresh home per case, and a manager built after the value is stored, so each case loads
    // only its own value and writes only its own backup.
    testsupport::TempHome home;  // a clean defaults file per case
    Defaults::standard().setObject(c.key, c.stored);
    StorageManager storage;
    if (QString(c.key) == "downloadItems") {
      EXPECT_TRUE(storage.loadDownloads().empty()) << c.what;
    } else {
      EXPECT_EQ(storage.loadSettings(), AppSettings{}) << c.what << ": the defaults as a whole";
    }
    EXPECT_EQ(readFile(QFileInfo(Defaults::standard().filePath()).absolutePath() + "/" + c.key + ".corrupt.json"),
              c.backup)
        << c.what;
  }
}

// cookiesPath is optional: settings stored without it still load, even as indented rather than
// compact JSON, and no backup is made.
TEST_F(StorageTest, SettingsWithoutCookiesPathLoad) {
  QJsonObject o = AppSettings{}.toJson();
  o["language"] = "Arabic";
  defaults().setData("appSettings", QJsonDocument(o).toJson());
  const AppSettings loaded = storage_.loadSettings();
  EXPECT_EQ(loaded.language, "Arabic");
  EXPECT_FALSE(loaded.cookiesPath);
  EXPECT_FALSE(QFile::exists(backupOf("appSettings")));
}

// Infinity and NaN in the records are stored as 0, so the second save still goes through, as the
// rename made in the same save shows.
TEST_F(StorageTest, ANonFiniteNumberNeverBlocksTheSave) {
  DownloadList list = threeRecords();
  storage_.saveDownloads(list);
  list[0]->setInstantSpeed(INFINITY);
  list[2]->setLastDisplaySpeed(std::nan(""));
  list[2]->setFileName("renamed.zip");
  storage_.saveDownloads(list);

  auto next = reopen();
  const DownloadList loaded = StorageManager(next.get()).loadDownloads();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0]->instantSpeed(), 0.0);
  EXPECT_EQ(loaded[2]->lastDisplaySpeed(), 0.0);
  EXPECT_EQ(loaded[2]->fileName(), "renamed.zip") << "the save went through";
}

// The store reads its own canonical base64 on a fast path; everything must decode exactly as
// Qt's strict decoder does, and whatever that decoder refuses stays refused.
TEST(StoredData, DecodesLikeTheStrictBase64Decoder) {
  // The first inputs are canonical texts in each padding form; the ones added below are not
  // canonical.
  QStringList inputs{"", "QQ==", "QUI=", "QUJD", "QUJDRA==", "AAECAwQFBgcICQ==", "+/+/", "QR==", "QUJ="};
  QByteArray all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  // Encoding the first 0 to 7 bytes gives every padding form, and encoding all 256 values puts
  // every alphabet character in use.
  for (int n = 0; n <= 7; ++n) inputs << QString::fromLatin1(all.left(n).toBase64());
  inputs << QString::fromLatin1(all.toBase64());
  // Not canonical: no padding, padding inside, whitespace, other alphabets and characters.
  inputs << "QQ"
         << "QUI"
         << "Q==="
         << "QQ=A"
         << "=QUJ"
         << "QU JD"
         << "QUJD\n"
         << "QU-_"
         << "QUJ\xc3\xa9"
         << "QUJ" << QString("QU") + QChar(0x0141) + "D"
         << "QQ==QQ==";
  for (const QString& text : inputs) {
    // The store reads a data value as an object holding the base64 text under $data.
    const auto ours = Defaults::decodeData(QJsonObject{{"$data", text}});
    const auto qt = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Qt's decoder sees only the Latin-1 form, and toLatin1 turns a character outside Latin-1 into
    // another byte. Such text therefore counts as accepted only if it survives that conversion
    // unchanged.
    const bool qtAccepts = qt && text == QString::fromLatin1(text.toLatin1());
    EXPECT_EQ(ours.has_value(), qtAccepts) << text.toStdString();
    // Where both accept, the decoded bytes must match exactly.
    if (ours && qtAccepts) {
      EXPECT_EQ(*ours, *qt) << text.toStdString();
    }
  }
}
