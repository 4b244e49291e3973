#include "model/DownloadItemCoding.h"
#include "model/JsonMemberReader.h"
#include "platform/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using model::DownloadItem;
using model::DownloadItemCoding;
using model::DownloadItemPtr;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;

namespace {

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), Qt::UTC);
}

// A record whose 48 stored fields all differ from their initial values.
DownloadItemPtr fullRecord() {
  auto item = std::make_shared<DownloadItem>("movie.mkv", "https://cdn.example.com/movie.mkv?x=1", 9'000'000'000LL,
                                             FileType::video);
  item->setDownloadedSize(4'500'000'001LL);
  item->setProgress(0.5000000001);
  item->setStatus(Status::paused);
  item->setDownloadSpeed("1.5 MB/s");
  item->setInstantSpeed(1572864.25);
  item->setRemainingTime("47:41");
  item->setSavePath("~/Videos");
  item->setChunks(8);
  item->setCookiesPath(QString("/home/u/cookies.txt"));
  item->setIsYouTubeVideo(true);
  item->setVideoQuality("1080p");
  item->setVideoFormat("mp4");
  item->setActualVideoTitle("A \"quoted\" title – ünïcode");
  item->setActualFileSize("8.4 GB");
  item->setIsTorrent(true);
  item->setPeers("12");
  item->setSeeds("3");
  item->setUploadSpeed("20 KB/s");
  item->setWasManuallyPaused(true);
  item->setAudioOnly(true);
  item->setMaxSpeed(2e6);
  item->setLastProgressBeforeDisconnect(0.25);
  item->setLastSpeedBeforeDisconnect(1234.5);
  item->setDisconnectTime(utc(2024, 3, 1, 10, 0, 0, 250));
  item->setCustomHeaders(DownloadItem::HeaderMap{{"Origin", "https://example.com"}, {"X-Empty", ""}});
  item->setIsStreamingVideo(true);
  item->setPageTitle("Page");
  item->setVideoType("hls");
  item->setUserAgent("Mozilla/5.0");
  item->setReferer("https://example.com/page");
  item->setCookie("a=b; c=d");
  item->setResumeState("resuming");
  item->setSpeedUpdateCounter(77);
  item->setLastDisplaySpeed(99.5);
  item->setLastUpdateTime(utc(2024, 3, 1, 10, 5));
  item->setPriority(model::DownloadPriority::urgent);
  item->setRetryCount(2);
  item->setErrorMessage(QString("timed out"));
  item->setStartTime(utc(2024, 3, 1, 9));
  item->setEndTime(utc(2024, 3, 1, 11));
  item->setCurrentSpeed(4096);
  item->setHasLoggedResumeMessage(true);
  item->setSelectedFileIndices(std::vector<qint64>{2, 5, 9});
  // Fields outside the stored form.
  item->setElapsedTime(42);
  item->setIsResuming(true);
  return item;
}

// The stored object of a new record with `edit` applied to it.
QJsonObject storedWith(const std::function<void(QJsonObject&)>& edit) {
  DownloadItem item("f.bin", "https://example.com/f.bin", 100, FileType::document);
  QJsonObject o = DownloadItemCoding::encode(item);
  edit(o);
  return o;
}

}  // namespace

TEST(DownloadItemCoding, RoundTripKeepsAll48Members) {
  platform::ScopedManualClock clock;
  DownloadItemPtr original = fullRecord();
  const QJsonObject written = DownloadItemCoding::encode(*original);
  ASSERT_EQ(written.size(), 48);
  QStringList keys = written.keys();
  QStringList expected = DownloadItemCoding::keys();
  keys.sort();
  expected.sort();
  EXPECT_EQ(keys, expected);

  // Through the real text form, as the store holds it: members in table order.
  const QByteArray text = DownloadItemCoding::encodeList({original});
  qsizetype previous = -1;
  for (const QString& key : DownloadItemCoding::keys()) {
    const qsizetype at = text.indexOf("\"" + key.toUtf8() + "\":");
    EXPECT_GT(at, previous) << key.toStdString();
    previous = at;
  }
  const auto result = DownloadItemCoding::decodeList(text);
  ASSERT_TRUE(result.isArray);
  ASSERT_TRUE(result.skipped.isEmpty()) << result.skipped.join("; ").toStdString();
  ASSERT_EQ(result.items.size(), 1u);
  const DownloadItem& back = *result.items.front();
  EXPECT_EQ(DownloadItemCoding::encode(back), written);
  EXPECT_EQ(back.id(), original->id());
  EXPECT_EQ(back.fileSize(), 9'000'000'000LL);
  EXPECT_EQ(back.downloadedSize(), 4'500'000'001LL);
  EXPECT_EQ(back.progress(), 0.5000000001);
  EXPECT_EQ(back.disconnectTime(), utc(2024, 3, 1, 10, 0, 0, 250));
  EXPECT_EQ(back.customHeaders(), original->customHeaders());
  EXPECT_EQ(back.actualVideoTitle(), original->actualVideoTitle());
  EXPECT_EQ(back.priority(), model::DownloadPriority::urgent);
  EXPECT_EQ(back.selectedFileIndices(), (std::vector<qint64>{2, 5, 9}));
  EXPECT_EQ(written.value("selectedFileIndices"), (QJsonArray{2, 5, 9}));
  // Not stored: back at their initial values.
  EXPECT_EQ(back.elapsedTime(), 0.0);
  EXPECT_FALSE(back.isElapsedTimerRunning());
  EXPECT_FALSE(back.isResuming());
  EXPECT_EQ(back.lastElapsedUpdate(), clock->now());
}

TEST(DownloadItemCoding, WritesNullsUpperCaseIdsAndCompactText) {
  DownloadItem item("f", "u", 1, FileType::other);
  const QJsonObject o = DownloadItemCoding::encode(item);
  ASSERT_EQ(o.size(), 48) << "every key is written, empty optionals too";
  for (const char* key : {"cookiesPath", "disconnectTime", "customHeaders", "errorMessage", "startTime", "endTime",
                          "selectedFileIndices"}) {
    EXPECT_TRUE(o.value(key).isNull()) << key;
  }
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                  .match(o.value("id").toString())
                  .hasMatch())
      << o.value("id").toString().toStdString();
  EXPECT_EQ(o.value("status"), QJsonValue("Waiting"));
  EXPECT_EQ(o.value("fileType"), QJsonValue("Other"));
  EXPECT_EQ(o.value("priority"), QJsonValue("Normal"));
  const QByteArray text =
      DownloadItemCoding::encodeList({std::make_shared<DownloadItem>("f", "u", 1, FileType::other)});
  EXPECT_FALSE(text.contains('\n'));
  EXPECT_TRUE(text.contains("\"cookiesPath\":null"));
}

TEST(DownloadItemCoding, DatesCountSecondsFrom2001) {
  DownloadItem item("f", "u", 1, FileType::other);
  item.setStartTime(utc(2024, 1, 1));
  item.setEndTime(utc(2001, 1, 1, 0, 0, 1, 500));
  item.setDisconnectTime(utc(2000, 12, 31, 23, 59, 59));
  const QJsonObject o = DownloadItemCoding::encode(item);
  EXPECT_EQ(o.value("startTime").toDouble(), 725760000.0);
  EXPECT_EQ(o.value("endTime").toDouble(), 1.5);
  EXPECT_EQ(o.value("disconnectTime").toDouble(), -1.0);

  const DownloadItemPtr back = DownloadItemCoding::decode(storedWith([](QJsonObject& s) {
    s["startTime"] = 725760000;
    s["lastUpdateTime"] = 0.25;
  }));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->startTime(), utc(2024, 1, 1));
  EXPECT_EQ(back->startTime()->toString(Qt::ISODate), "2024-01-01T00:00:00Z");
  EXPECT_EQ(back->lastUpdateTime(), utc(2001, 1, 1, 0, 0, 0, 250));
}

TEST(DownloadItemCoding, AbsentOrNullOptionalMembersTakeTheirDefaults) {
  platform::ScopedManualClock clock;
  const QStringList optional{"fileType",
                             "cookiesPath",
                             "actualFileSize",
                             "audioOnly",
                             "maxSpeed",
                             "lastProgressBeforeDisconnect",
                             "lastSpeedBeforeDisconnect",
                             "disconnectTime",
                             "customHeaders",
                             "isStreamingVideo",
                             "pageTitle",
                             "videoType",
                             "userAgent",
                             "referer",
                             "cookie",
                             "priority",
                             "retryCount",
                             "errorMessage",
                             "startTime",
                             "endTime",
                             "currentSpeed",
                             "resumeState",
                             "speedUpdateCounter",
                             "lastDisplaySpeed",
                             "lastUpdateTime",
                             "hasLoggedResumeMessage",
                             "selectedFileIndices"};
  auto check = [&](const DownloadItemPtr& item, const char* how) {
    ASSERT_TRUE(item) << how;
    EXPECT_EQ(item->fileType(), FileType::other) << how;
    EXPECT_FALSE(item->cookiesPath()) << how;
    EXPECT_EQ(item->actualFileSize(), "") << how;
    EXPECT_FALSE(item->audioOnly()) << how;
    EXPECT_EQ(item->maxSpeed(), 0.0) << how;
    EXPECT_FALSE(item->disconnectTime() || item->customHeaders() || item->errorMessage() || item->startTime() ||
                 item->endTime())
        << how;
    EXPECT_FALSE(item->isStreamingVideo()) << how;
    EXPECT_EQ(item->videoType(), "unknown") << how;
    EXPECT_EQ(item->userAgent(), "") << how;
    EXPECT_EQ(item->priority(), model::DownloadPriority::normal) << how;
    EXPECT_EQ(item->retryCount(), 0) << how;
    EXPECT_EQ(item->resumeState(), "notResuming") << how;
    EXPECT_EQ(item->lastUpdateTime(), clock->now()) << how << ": the time of reading";
    EXPECT_FALSE(item->hasLoggedResumeMessage()) << how;
    EXPECT_FALSE(item->selectedFileIndices()) << how << ": every file of a torrent";
  };
  // Start from a record whose optional members all hold something else.
  DownloadItemPtr full = fullRecord();
  full->setFileType(FileType::video);
  const QJsonObject stored = DownloadItemCoding::encode(*full);
  clock->advance(60'000);

  QJsonObject absent = stored, nulls = stored;
  for (const QString& key : optional) {
    absent.remove(key);
    nulls[key] = QJsonValue::Null;
  }
  check(DownloadItemCoding::decode(absent), "absent");
  check(DownloadItemCoding::decode(nulls), "null");
}

TEST(DownloadItemCoding, RejectsMissingWrongOrUnknownMembers) {
  struct Case {
    const char* what;
    std::function<void(QJsonObject&)> edit;
    const char* key;  // named in the reason
  };
  const std::vector<Case> cases{
      {"required member missing", [](QJsonObject& o) { o.remove("url"); }, "url"},
      {"required member null", [](QJsonObject& o) { o["chunks"] = QJsonValue::Null; }, "chunks"},
      {"integer with a fraction", [](QJsonObject& o) { o["fileSize"] = 1.5; }, "fileSize"},
      {"integer as text", [](QJsonObject& o) { o["downloadedSize"] = "12"; }, "downloadedSize"},
      {"number as text", [](QJsonObject& o) { o["progress"] = "0.5"; }, "progress"},
      {"boolean as number", [](QJsonObject& o) { o["isTorrent"] = 1; }, "isTorrent"},
      {"status in lower case", [](QJsonObject& o) { o["status"] = "downloading"; }, "status"},
      {"unknown optional priority", [](QJsonObject& o) { o["priority"] = "Medium"; }, "priority"},
      {"file type in lower case", [](QJsonObject& o) { o["fileType"] = "video"; }, "fileType"},
      {"optional member of the wrong form", [](QJsonObject& o) { o["audioOnly"] = "yes"; }, "audioOnly"},
      {"optional date as text", [](QJsonObject& o) { o["startTime"] = "2024-01-01"; }, "startTime"},
      {"header value not a text",
       [](QJsonObject& o) {
         o["customHeaders"] = QJsonObject{{"a", 1}};
       },
       "customHeaders"},
      {"id not a UUID", [](QJsonObject& o) { o["id"] = "not-a-uuid"; }, "id"},
      {"id in braces", [](QJsonObject& o) { o["id"] = "{" + o["id"].toString() + "}"; }, "id"},
      {"id without hyphens", [](QJsonObject& o) { o["id"] = o["id"].toString().remove('-'); }, "id"},
      {"selection not a list", [](QJsonObject& o) { o["selectedFileIndices"] = "1,2"; }, "selectedFileIndices"},
      {"selection holding a text", [](QJsonObject& o) { o["selectedFileIndices"] = QJsonArray{1, "2"}; },
       "selectedFileIndices"},
      {"selection holding a fraction", [](QJsonObject& o) { o["selectedFileIndices"] = QJsonArray{1.5}; },
       "selectedFileIndices"},
      {"selection holding file 0", [](QJsonObject& o) { o["selectedFileIndices"] = QJsonArray{0, 2}; },
       "selectedFileIndices"},
  };
  for (const Case& c : cases) {
    // Both ways of reading: one object, and the stored text of a list.
    const QJsonObject stored = storedWith(c.edit);
    QString reason;
    EXPECT_EQ(DownloadItemCoding::decode(stored, &reason), nullptr) << c.what;
    EXPECT_TRUE(reason.contains(QStringLiteral("\"%1\"").arg(c.key))) << c.what << ": " << reason.toStdString();
    const auto list = DownloadItemCoding::decodeList(QJsonDocument(QJsonArray{stored}).toJson());
    EXPECT_TRUE(list.items.empty()) << c.what;
    ASSERT_EQ(list.skipped.size(), 1) << c.what;
    EXPECT_TRUE(list.skipped[0].endsWith(reason)) << c.what << ": " << list.skipped[0].toStdString();
  }
  // Accepted forms: a lower-case id, an integral number for an integer, unknown extra keys.
  const QJsonObject accepted = storedWith([](QJsonObject& o) {
    o["id"] = o["id"].toString().toLower();
    o["chunks"] = 4.0;
    o["somethingNew"] = QJsonObject{{"nested", QJsonArray{1, "x"}}};
  });
  EXPECT_NE(DownloadItemCoding::decode(accepted), nullptr);
  EXPECT_EQ(DownloadItemCoding::decodeList(QJsonDocument(QJsonArray{accepted}).toJson()).items.size(), 1u);
}

// A referer never keeps the user information of its URL, as browsers send it: not when a record is
// given one, nor when a stored record held one. Everything else of it stays as written.
TEST(DownloadItemCoding, ARefererKeepsNoCredentials) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"http://user:pass@shop.test/account", "http://shop.test/account"},
      {"https://TOKEN@shop.test:8443/a?b=c#d", "https://shop.test:8443/a?b=c#d"},
      {"http://TOKEN:@shop.test/", "http://shop.test/"},
      {"https://a:b@c@shop.test/p", "https://shop.test/p"},
      {"http://u@[::1]:8080/p", "http://[::1]:8080/p"},
      {"//u:p@shop.test/p", "//shop.test/p"},
      {"https://shop.test/p@q?mail=a@b", "https://shop.test/p@q?mail=a@b"},
      {"mailto:someone@shop.test", "mailto:someone@shop.test"},
      {"R", "R"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    DownloadItem item("f", "https://shop.test/f", 1, FileType::other);
    item.setReferer(QString::fromUtf8(c.given));
    EXPECT_EQ(item.referer(), QString::fromUtf8(c.kept));
    const DownloadItemPtr stored =
        DownloadItemCoding::decode(storedWith([&](QJsonObject& s) { s["referer"] = QString::fromUtf8(c.given); }));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->referer(), QString::fromUtf8(c.kept));
  }
}

TEST(DownloadItemCoding, NonFiniteNumbersAreWrittenAsZero) {
  auto bad = std::make_shared<DownloadItem>("bad", "u", 100, FileType::other);
  bad->setInstantSpeed(INFINITY);
  bad->setProgress(std::nan(""));
  bad->setMaxSpeed(-INFINITY);
  auto good = std::make_shared<DownloadItem>("good", "u", 100, FileType::other);
  good->setProgress(0.5);
  const QByteArray text = DownloadItemCoding::encodeList({bad, good});
  const auto result = DownloadItemCoding::decodeList(text);
  ASSERT_EQ(result.items.size(), 2u) << text.toStdString();
  EXPECT_EQ(result.items[0]->instantSpeed(), 0.0);
  EXPECT_EQ(result.items[0]->progress(), 0.0);
  EXPECT_EQ(result.items[0]->maxSpeed(), 0.0);
  EXPECT_EQ(result.items[1]->progress(), 0.5);
}

TEST(DownloadItemCoding, ListSkipsBrokenRecordsAndNamesThem) {
  auto a = std::make_shared<DownloadItem>("a", "u", 1, FileType::other);
  auto b = std::make_shared<DownloadItem>("b", "u", 1, FileType::other);
  auto c = std::make_shared<DownloadItem>("c", "u", 1, FileType::other);
  QJsonArray array;
  array.append(DownloadItemCoding::encode(*a));
  QJsonObject broken = DownloadItemCoding::encode(*b);
  broken.remove("chunks");
  array.append(broken);
  array.append(DownloadItemCoding::encode(*c));
  array.append(42);

  const auto result = DownloadItemCoding::decodeList(QJsonDocument(array).toJson());
  ASSERT_TRUE(result.isArray);
  ASSERT_EQ(result.items.size(), 2u);
  EXPECT_EQ(result.items[0]->id(), a->id());
  EXPECT_EQ(result.items[1]->id(), c->id());
  ASSERT_EQ(result.skipped.size(), 2);
  EXPECT_TRUE(result.skipped[0].startsWith("record 2 of 4")) << result.skipped[0].toStdString();
  EXPECT_TRUE(result.skipped[0].contains(broken["id"].toString()));
  EXPECT_TRUE(result.skipped[0].contains("\"chunks\" is missing"));
  EXPECT_TRUE(result.skipped[1].startsWith("record 4 of 4: not an object"));

  for (const char* notAList : {"", "{}", "[1,", "null"}) {
    const auto r = DownloadItemCoding::decodeList(notAList);
    EXPECT_FALSE(r.isArray) << notAList;
    EXPECT_TRUE(r.items.empty());
  }
  const auto empty = DownloadItemCoding::decodeList("[]");
  EXPECT_TRUE(empty.isArray);
  EXPECT_TRUE(empty.items.empty());
}

// A long list is written and read on several threads at once: the text is the one a short list
// gets, record for record, and reading it finds every record in order, names broken ones by their
// place in the whole list, and fails as a whole on broken text.
TEST(DownloadItemCoding, LongListsCodeOnSeveralThreadsAsOne) {
  constexpr int kCount = 3000;
  model::DownloadList items;
  for (int i = 0; i < kCount; ++i) {
    // Names with brackets, braces, commas, quotes and backslashes, which the text must keep apart.
    items.push_back(std::make_shared<DownloadItem>(QStringLiteral("f%1 \"}],{[\\\\ .bin").arg(i),
                                                   QStringLiteral("https://example.com/%1").arg(i), i, FileType::other));
  }
  const QByteArray text = DownloadItemCoding::encodeList(items);
  QByteArray joined = "[";
  for (int from = 0; from < kCount; from += 1000) {
    const model::DownloadList part(items.begin() + from, items.begin() + from + 1000);
    const QByteArray piece = DownloadItemCoding::encodeList(part);  // short: one thread
    joined += (from ? "," : "") + piece.mid(1, piece.size() - 2);
  }
  EXPECT_EQ(text, joined + "]");

  const auto read = DownloadItemCoding::decodeList(text);
  ASSERT_TRUE(read.isArray);
  ASSERT_EQ(read.items.size(), static_cast<size_t>(kCount));
  for (int i : {0, 1, 1499, 1500, 2999}) {
    EXPECT_EQ(read.items[static_cast<size_t>(i)]->id(), items[static_cast<size_t>(i)]->id());
    EXPECT_EQ(read.items[static_cast<size_t>(i)]->fileName(), items[static_cast<size_t>(i)]->fileName());
  }

  // Broken records at the ends and at the middle of the list.
  QJsonArray array = QJsonDocument::fromJson(text).array();
  for (int i : {0, 1500, 2999}) array[i] = QJsonValue(i);
  const auto partly = DownloadItemCoding::decodeList(QJsonDocument(array).toJson(QJsonDocument::Compact));
  ASSERT_TRUE(partly.isArray);
  EXPECT_EQ(partly.items.size(), static_cast<size_t>(kCount - 3));
  EXPECT_EQ(partly.skipped, (QStringList{"record 1 of 3000: not an object", "record 1501 of 3000: not an object",
                                         "record 3000 of 3000: not an object"}));

  // The same in the program's own form of the text, which the threads share out.
  const auto ends = DownloadItemCoding::decodeList("[7," + text.mid(1, text.size() - 2) + ",8]");
  ASSERT_TRUE(ends.isArray);
  EXPECT_EQ(ends.items.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(ends.skipped, (QStringList{"record 1 of 3002: not an object", "record 3002 of 3002: not an object"}));

  QByteArray badSeparator = text;
  badSeparator[badSeparator.indexOf("},{", text.size() / 2) + 1] = ';';
  for (const QByteArray& broken : {text.left(text.size() - 1), badSeparator, text + " x"}) {
    EXPECT_FALSE(DownloadItemCoding::decodeList(broken).isArray);
  }
}
