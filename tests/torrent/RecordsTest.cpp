// The torrent being added: its files and its summary, and their JSON forms.
#include "torrent/TorrentRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using torrent::TorrentFilePriority;

namespace {

// Parses the bytes as a JSON document and takes its object; text that does not parse, or whose top
// level is not an object, gives an empty object, which every decoder below then rejects.
QJsonObject object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

}  // namespace

TEST(TorrentRecords, AListedFileIsSelectedWithNormalPriority) {
  // A listed file takes its index, name and size as given, copies the name into its path, and
  // starts selected, with no progress and at normal priority.
  const auto file = torrent::listedTorrentFile(3, "Season 1/e01.mkv", 734003200);
  EXPECT_EQ(file.index, 3);
  EXPECT_EQ(file.name, "Season 1/e01.mkv");
  EXPECT_EQ(file.path, file.name);
  EXPECT_EQ(file.size, 734003200);
  EXPECT_TRUE(file.isSelected);
  EXPECT_EQ(file.downloadProgress, 0.0);
  EXPECT_EQ(file.priority, TorrentFilePriority::normal);
  // Two calls with equal arguments still differ in id, so the id never comes from the index, name
  // or size.
  EXPECT_NE(torrent::listedTorrentFile(3, "x", 1).id, torrent::listedTorrentFile(3, "x", 1).id);
}

TEST(TorrentRecords, PrioritiesAreTheirExactTexts) {
  const QStringList texts{"skip", "low", "normal", "high"};
  // The list holds exactly four priorities in the order skip, low, normal, high, and the loop
  // pairs each with the text at the same place in `texts`.
  ASSERT_EQ(torrent::allTorrentFilePriorities().size(), 4);
  for (int i = 0; i < 4; ++i) {
    const TorrentFilePriority p = torrent::allTorrentFilePriorities()[i];
    EXPECT_EQ(torrent::torrentFilePriorityText(p), texts[i]);
    EXPECT_EQ(torrent::torrentFilePriorityFromText(texts[i]), p);
  }
  // Matching is exact and case-sensitive, so "Normal", "HIGH", an empty text and an unknown word
  // all read as no priority at all.
  for (const char* other : {"Normal", "HIGH", "", "medium"}) EXPECT_FALSE(torrent::torrentFilePriorityFromText(other)) << other;
}

TEST(TorrentRecords, AFileIsWrittenInOrderAndReadWithAllItsMembers) {
  auto file = torrent::listedTorrentFile(2, "dir/\"quoted\" é.bin", 1536);
  file.isSelected = false;
  file.downloadProgress = 0.25;
  file.priority = TorrentFilePriority::high;
  const QByteArray json = torrent::encodeTorrentFile(file);
  // The keys come out in a fixed order (index, name, size, isSelected, path, downloadProgress,
  // priority). Quotes in the name are escaped, the é stays as UTF-8, and the path repeats the
  // name.
  EXPECT_EQ(json,
            R"({"index":2,"name":"dir/\"quoted\" é.bin","size":1536,"isSelected":false,"path":"dir/\"quoted\" é.bin",)"
            R"("downloadProgress":0.25,"priority":"high"})");
  const auto back = torrent::decodeTorrentFile(object(json));
  ASSERT_TRUE(back);
  // Re-encoding the decoded value gives the same bytes, so no member is lost or rounded on the way
  // through.
  EXPECT_EQ(torrent::encodeTorrentFile(*back), json);
  EXPECT_NE(back->id, file.id) << "a value read gets an id of its own";
  EXPECT_NE(torrent::decodeTorrentFile(object(json))->id, back->id);

  // Each case breaks one member of a valid object. Decoding must fail, and the error text must
  // name that key in double quotes, e.g. "\"priority\"".
  struct Case {
    const char* what;
    std::function<void(QJsonObject&)> edit;
    const char* key;
  };
  // The cases cover missing members and wrong types: progress given as text, a size of 1.5 where a
  // whole number is needed, and null where a boolean is needed.
  const Case cases[] = {
      {"no priority", [](QJsonObject& o) { o.remove("priority"); }, "priority"},
      {"a priority of no case", [](QJsonObject& o) { o["priority"] = "Normal"; }, "priority"},
      {"no index", [](QJsonObject& o) { o.remove("index"); }, "index"},
      {"no path", [](QJsonObject& o) { o.remove("path"); }, "path"},
      {"progress as text", [](QJsonObject& o) { o["downloadProgress"] = "0"; }, "downloadProgress"},
      {"a size with a fraction", [](QJsonObject& o) { o["size"] = 1.5; }, "size"},
      {"selection null", [](QJsonObject& o) { o["isSelected"] = QJsonValue::Null; }, "isSelected"},
  };
  for (const Case& c : cases) {
    QJsonObject o = object(json);
    c.edit(o);
    QString error;
    EXPECT_FALSE(torrent::decodeTorrentFile(o, &error)) << c.what;
    EXPECT_TRUE(error.contains(QString("\"%1\"").arg(c.key))) << c.what << ": " << error.toStdString();
  }
}

TEST(TorrentRecords, ASummaryWritesItsDateOnlyWhenItHasOne) {
  torrent::TorrentInfo info;
  info.name = "show";
  info.peersCount = 4;
  info.seedsCount = 2;
  info.totalSize = 3 * 1048576LL;
  info.filesCount = 3;
  const QByteArray json = torrent::encodeTorrentInfo(info);
  // With no creation date, the key is left out altogether rather than written as null. The members
  // not set here are written with their starting values: dhtNodes 0, an empty announceList and an
  // empty comment. The totalSize is 3 × 1048576 = 3145728.
  EXPECT_EQ(json,
            R"({"name":"show","peersCount":4,"seedsCount":2,"totalSize":3145728,"filesCount":3,"dhtNodes":0,)"
            R"("announceList":[],"comment":""})");
  const auto back = torrent::decodeTorrentInfo(object(json));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->creationDate);
  EXPECT_NE(back->id, info.id);
  EXPECT_EQ(torrent::encodeTorrentInfo(*back), json);

  // Since 2001-01-01 00:00:10 UTC is written as 10, the date is stored as seconds after 2001-01-01
  // 00:00:00 UTC, and it comes last, after the comment.
  info.creationDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC);
  info.announceList = {"udp://a/announce", "http://b/announce"};
  const QByteArray dated = torrent::encodeTorrentInfo(info);
  EXPECT_TRUE(dated.endsWith(R"("announceList":["udp://a/announce","http://b/announce"],"comment":"","creationDate":10})"))
      << dated.toStdString();
  const auto datedBack = torrent::decodeTorrentInfo(object(dated));
  ASSERT_TRUE(datedBack);
  EXPECT_EQ(datedBack->creationDate, info.creationDate);
  EXPECT_EQ(datedBack->announceList, info.announceList);

  // Each key the summary writes, except the date, is required; dropping any one of them makes
  // decoding fail.
  for (const char* key : {"name", "peersCount", "seedsCount", "totalSize", "filesCount", "dhtNodes", "announceList",
                          "comment"}) {
    QJsonObject o = object(json);
    o.remove(key);
    EXPECT_FALSE(torrent::decodeTorrentInfo(o)) << key;
  }
  QJsonObject badList = object(json);
  // A single entry that is not a string (the 7) fails the whole summary, not only that entry.
  badList["announceList"] = QJsonArray{"udp://a/announce", 7};
  EXPECT_FALSE(torrent::decodeTorrentInfo(badList));
}
