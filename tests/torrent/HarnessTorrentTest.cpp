// The harness's torrent commands: the command line a launch would run, and the readout of a
// chunk of the tool's output on a scratch record.
#include "HarnessClient.h"
#include "TempHome.h"
#include "model/DownloadItem.h"
#include "model/DownloadItemCoding.h"
#include "platform/Defaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using testsupport::HarnessClient;

namespace {

// Turns a JSON array into a QStringList. A value that is not an array yields an empty list,
// because toArray() then returns an empty array, and non-string elements become empty strings.
QStringList strings(const QJsonValue& array) {
  QStringList out;
  for (const QJsonValue& v : array.toArray()) out << v.toString();
  return out;
}

}  // namespace

// torrentArgs only computes a launch: program path, argument list and environment. It creates no
// folder and adds no record to the list.
TEST(HarnessTorrent, TorrentArgsAnswerWhatALaunchWouldRun) {
  testsupport::TempDir dir;
  const QString home = QString::fromStdString(dir.path());
  HarnessClient harness(home);
  ASSERT_TRUE(harness.start());
  // The file name mixes spaces and both kinds of quote, and both reach the arguments unchanged.
  // The "~" in savePath is expanded to the harness home.
  const auto answer = harness.send({{"cmd", "torrentArgs"},
                                    {"url", "/t/My show.torrent"},
                                    {"savePath", "~/Media"},
                                    {"fileName", "my_show 'x' \"y\""},
                                    {"selectedFileIndices", QJsonArray{2, 4}},
                                    {"redownload", true}});
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->value("ok").toBool()) << QJsonDocument(*answer).toJson().toStdString();
  const QString program = answer->value("program").toString();
  EXPECT_TRUE(QFileInfo(program).isAbsolute()) << program.toStdString();
  EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
  const QStringList args = strings(answer->value("arguments"));
  // 80 arguments with a selection. The plain launch below has 79, where the URL sits at the index
  // that --select-file takes here.
  ASSERT_EQ(args.size(), 80);
  // Arguments sit at fixed indices. The DHT and session files lie under the harness home's
  // .local/share, so the home given to the harness is the one used.
  EXPECT_EQ(args[17], "--dht-file-path=" + home + "/.local/share/Dravolin/Dravolin.dat");
  EXPECT_EQ(args[56], "--save-session=" + home + "/.local/share/Dravolin/Dravolin.session");
  // redownload true turns overwriting on. Without it the same index holds false.
  EXPECT_EQ(args[64], "--allow-overwrite=true");
  // Here --dir ends in the file name, while the plain launch below gets the bare save path. --out
  // carries the name with its quotes untouched.
  EXPECT_EQ(args[71], "--dir=" + home + "/Media/my_show 'x' \"y\"");
  EXPECT_EQ(args[72], "--out=my_show 'x' \"y\"");
  // Selected indices are joined with commas, in the order given.
  EXPECT_EQ(args[78], "--select-file=2,4");
  EXPECT_EQ(args[79], "/t/My show.torrent");
  // The environment is a fixed set: a C locale and a set PATH.
  EXPECT_EQ(answer->value("environment").toObject(),
            (QJsonObject{{"LC_ALL", "C"}, {"LANG", "C"}, {"PATH", "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin"}}));
  // Computing a launch creates neither the save folder nor a list entry.
  EXPECT_FALSE(QFileInfo::exists(home + "/Media")) << "nothing is created";
  EXPECT_TRUE(harness.list().isEmpty());

  // No selection, no re-download.
  const auto plain = harness.send({{"cmd", "torrentArgs"}, {"url", "/t/a.torrent"}, {"savePath", "/srv"}, {"fileName", "a"}});
  ASSERT_TRUE(plain && plain->value("ok").toBool());
  const QStringList plainArgs = strings(plain->value("arguments"));
  ASSERT_EQ(plainArgs.size(), 79);
  EXPECT_EQ(plainArgs[64], "--allow-overwrite=false");
  EXPECT_EQ(plainArgs[71], "--dir=/srv");

  // Refused requests: no url, a selection of only index 0, a selection holding a string, a
  // non-boolean redownload, and an id that no record in this fresh home has.
  for (const QJsonObject& bad : {QJsonObject{{"cmd", "torrentArgs"}, {"savePath", "/srv"}},
                                 QJsonObject{{"cmd", "torrentArgs"}, {"url", "/t/a.torrent"}, {"selectedFileIndices", QJsonArray{0}}},
                                 QJsonObject{{"cmd", "torrentArgs"}, {"url", "/t/a.torrent"}, {"selectedFileIndices", QJsonArray{"1"}}},
                                 QJsonObject{{"cmd", "torrentArgs"}, {"url", "/t/a.torrent"}, {"redownload", "yes"}},
                                 QJsonObject{{"cmd", "torrentArgs"}, {"id", "8E2B7B4C-3C47-4E8B-9D2A-000000000000"}}}) {
    const auto refused = harness.send(bad);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->value("ok").toBool()) << QJsonDocument(bad).toJson().toStdString();
  }
  // A clean quit is expected to give exit status 0.
  EXPECT_EQ(harness.quit(), 0);
}

// A stored torrent record keeps its files through loading and saving, and its launch passes
// them; a list stored before records kept a selection loads unchanged and fetches every file.
TEST(HarnessTorrent, StoredRecordsKeepTheirSelection) {
  testsupport::TempDir dir;
  const QString home = QString::fromStdString(dir.path());
  auto chosen = std::make_shared<model::DownloadItem>("pack", "/t/pack.torrent", 0, model::DownloadItem::FileType::torrent);
  chosen->setIsTorrent(true);
  chosen->setStatus(model::DownloadItem::Status::paused);
  chosen->setSavePath("/srv/media");
  chosen->setSelectedFileIndices(std::vector<qint64>{2, 5});
  // A second record without any selection, encoded and then stripped below.
  auto old = std::make_shared<model::DownloadItem>("old_one", "/t/old.torrent", 0, model::DownloadItem::FileType::torrent);
  old->setIsTorrent(true);
  old->setStatus(model::DownloadItem::Status::paused);
  old->setSavePath("/srv/media");
  QJsonObject oldStored = model::DownloadItemCoding::encode(*old);
  // Removing the key after encoding gives the stored shape of a record from before selections
  // existed, with no separate encoder needed.
  oldStored.remove("selectedFileIndices");
  const QJsonArray list{model::DownloadItemCoding::encode(*chosen), oldStored};
  {
    // The scope ends this Defaults object, after it has synchronized, before the harness opens the
    // same file.
    platform::Defaults stored(home + "/.config/Dravolin/defaults.json", platform::Defaults::Mode::Cached);
    // downloadItems is stored as compact JSON text, not as a JSON array value.
    ASSERT_TRUE(stored.setData("downloadItems", QJsonDocument(list).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(stored.synchronize());
  }
  // Ids are sent in upper case without braces. The comparison with the written-back records at the
  // end relies on the same form.
  const QString chosenId = chosen->id().toString(QUuid::WithoutBraces).toUpper();
  const QString oldId = old->id().toString(QUuid::WithoutBraces).toUpper();

  HarnessClient harness(home);
  ASSERT_TRUE(harness.start());
  const auto chosenArgs = harness.send({{"cmd", "torrentArgs"}, {"id", chosenId}});
  ASSERT_TRUE(chosenArgs && chosenArgs->value("ok").toBool());
  const QStringList a = strings(chosenArgs->value("arguments"));
  ASSERT_EQ(a.size(), 80);
  EXPECT_EQ(a[71], "--dir=/srv/media");
  EXPECT_EQ(a[78], "--select-file=2,5");
  EXPECT_EQ(a[79], "/t/pack.torrent");
  const auto oldArgs = harness.send({{"cmd", "torrentArgs"}, {"id", oldId}});
  ASSERT_TRUE(oldArgs && oldArgs->value("ok").toBool());
  const QStringList b = strings(oldArgs->value("arguments"));
  // No --select-file item, so the URL moves up to index 78.
  ASSERT_EQ(b.size(), 79) << "every file";
  // This record's --dir ends in its file name, while the chosen record's does not.
  EXPECT_EQ(b[71], "--dir=/srv/media/old_one");
  EXPECT_EQ(b[78], "/t/old.torrent");
  EXPECT_EQ(harness.quit(), 0);

  // Written back by the program itself.
  const auto saved = testsupport::storedDocument(home, "downloadItems");
  // Read only after quit, so the list the program wrote back is complete.
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->toArray().size(), 2);
  for (const QJsonValue& v : saved->toArray()) {
    const QJsonObject record = v.toObject();
    if (record.value("id").toString() == chosenId) {
      // The kept selection is written as a JSON array of numbers.
      EXPECT_EQ(record.value("selectedFileIndices"), (QJsonArray{2, 5}));
    } else {
      // The old record is written with null rather than a missing key: value() on a missing key
      // would give undefined, and isNull() would then fail.
      EXPECT_TRUE(record.value("selectedFileIndices").isNull());
    }
  }
}

// torrentReadout builds a throwaway record from the given members and feeds it the stdout and
// stderr chunks. It answers with the record's members and the resume flag, and nothing joins the
// list.
TEST(HarnessTorrent, TorrentReadoutReadsAChunkOnAScratchRecord) {
  testsupport::TempDir dir;
  HarnessClient harness(QString::fromStdString(dir.path()));
  ASSERT_TRUE(harness.start());
  // A summary block with an upload field. Two cases read it: once as a fresh record, and once with
  // peers and seeds already at the line's counts.
  const QString summary = "===============================================================================\n"
                          "[#70aba7 64KiB/256KiB(25%) CN:2 SD:0 DL:20KiB UL:12KiB ETA:9s]\n"
                          "FILE: /srv/pack/a.bin (1more)\n"
                          "-------------------------------------------------------------------------------\n";
  struct Case {
    const char* what;
    QJsonObject record;
    QString out, err;
    QJsonObject expected;  // members of the answer's record
    bool resuming;
  };
  const std::vector<Case> cases{
      {"a readout chunk", {{"fileName", "pack"}}, summary, "",
       {{"downloadedSize", 65536}, {"fileSize", 262144}, {"progress", 0.25}, {"peers", "2"}, {"seeds", "0"},
        {"downloadSpeed", "20.00 KB/s"}, {"remainingTime", "9s"}, {"uploadSpeed", "0.000 KB"},
        {"status", "Downloading"}, {"isTorrent", true}},
       false},
      {"unchanged peers: the statistics parse reads the upload", {{"peers", "2"}, {"seeds", "0"}}, summary, "",
       {{"peers", "2"}, {"uploadSpeed", "12 KiB"}}, false},
      {"a resume shows nothing before real traffic",
       {{"isResuming", true}, {"progress", 0.4}, {"fileSize", 262144}, {"downloadedSize", 100000}},
       "[#70aba7 SEED(0.0) CN:0 SD:0]\n", "",
       {{"progress", 0.4}, {"downloadedSize", 100000}, {"peers", "Searching..."}}, true},
      {"an unknown option fails the record", {}, "",
       "aria2c: unrecognized option '--bogus-option=1'\nUsage: aria2c [OPTIONS] [URI | MAGNET | TORRENT_FILE | METALINK_FILE]...\n",
       {{"status", "Failed"}, {"errorMessage", "Dravolin configuration error - unsupported option"}}, false},
      {"a paused record keeps its status on a tracker line", {{"status", "Paused"}}, "",
       "12/13 00:35:18 [INFO] CUID#39 - Resolving hostname tracker.openbittorrent.com\n",
       {{"status", "Paused"}, {"errorMessage", QJsonValue::Null}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = harness.send({{"cmd", "torrentReadout"}, {"record", c.record}, {"stdout", c.out}, {"stderr", c.err}});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->value("ok").toBool()) << QJsonDocument(*answer).toJson().toStdString();
    const QJsonObject record = answer->value("record").toObject();
    for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
      EXPECT_EQ(record.value(it.key()), it.value()) << it.key().toStdString();
    }
    // The resume flag is answered beside the record, as a member of its own.
    EXPECT_EQ(answer->value("isResuming").toBool(), c.resuming);
  }
  EXPECT_TRUE(harness.list().isEmpty()) << "the scratch records are never listed";
  // A record whose status is "Running", sent without output chunks, is refused.
  const auto bad = harness.send({{"cmd", "torrentReadout"}, {"record", QJsonObject{{"status", "Running"}}}});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->value("ok").toBool());
  EXPECT_EQ(harness.quit(), 0);
}
