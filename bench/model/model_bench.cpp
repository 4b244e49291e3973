// Saves and loads a large download list through the real defaults store and compares the times
// with a floor: the same records serialized with a bare QJsonDocument and written atomically.
#include "BenchRecords.h"
#include "model/DownloadItem.h"
#include "model/StorageManager.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using model::DownloadItem;
using model::DownloadList;

namespace {

// Subtracted in bareDate, so dates are stored as seconds counted from this offset rather than from
// the Unix epoch.
constexpr qint64 kEpoch2001 = 978307200000LL;
using benchmodel::makeRecords;

// An absent date becomes JSON null. A present one becomes fractional seconds past kEpoch2001, so a
// time 1500 ms past it is written as 1.5.
QJsonValue bareDate(const std::optional<QDateTime>& d) {
  return d ? QJsonValue(static_cast<double>(d->toMSecsSinceEpoch() - kEpoch2001) / 1000.0) : QJsonValue();
}

// An absent string becomes null rather than "", so absent and empty stay distinguishable.
QJsonValue bareText(const std::optional<QString>& t) { return t ? QJsonValue(*t) : QJsonValue(); }

// The same 47 members, written straight into QJsonObjects with no coding layer.
QJsonArray bareArray(const DownloadList& list) {
  QJsonArray array;
  for (const auto& p : list) {
    const DownloadItem& d = *p;
    QJsonObject o;
    // Written as the UUID in upper case without braces.
    o["id"] = d.id().toString(QUuid::WithoutBraces).toUpper();
    o["fileName"] = d.fileName();
    o["url"] = d.url();
    o["fileSize"] = d.fileSize();
    o["downloadedSize"] = d.downloadedSize();
    o["progress"] = d.progress();
    // Enums go out as text through the item's own text functions, so the floor pays for the same
    // string conversions as the store.
    o["status"] = DownloadItem::statusText(d.status());
    o["fileType"] = DownloadItem::fileTypeText(d.fileType());
    o["downloadSpeed"] = d.downloadSpeed();
    o["instantSpeed"] = d.instantSpeed();
    o["remainingTime"] = d.remainingTime();
    o["savePath"] = d.savePath();
    o["chunks"] = d.chunks();
    o["cookiesPath"] = bareText(d.cookiesPath());
    o["isYouTubeVideo"] = d.isYouTubeVideo();
    o["videoQuality"] = d.videoQuality();
    o["videoFormat"] = d.videoFormat();
    o["actualVideoTitle"] = d.actualVideoTitle();
    o["actualFileSize"] = d.actualFileSize();
    o["isTorrent"] = d.isTorrent();
    o["peers"] = d.peers();
    o["seeds"] = d.seeds();
    o["uploadSpeed"] = d.uploadSpeed();
    o["wasManuallyPaused"] = d.wasManuallyPaused();
    o["audioOnly"] = d.audioOnly();
    o["maxSpeed"] = d.maxSpeed();
    o["lastProgressBeforeDisconnect"] = d.lastProgressBeforeDisconnect();
    o["lastSpeedBeforeDisconnect"] = d.lastSpeedBeforeDisconnect();
    o["disconnectTime"] = bareDate(d.disconnectTime());
    // Null when absent, an object when present. With makeRecords, only every tenth record has
    // headers.
    if (d.customHeaders()) {
      QJsonObject h;
      for (auto it = d.customHeaders()->begin(); it != d.customHeaders()->end(); ++it) h[it.key()] = it.value();
      o["customHeaders"] = h;
    } else {
      o["customHeaders"] = QJsonValue();
    }
    o["isStreamingVideo"] = d.isStreamingVideo();
    o["pageTitle"] = d.pageTitle();
    o["videoType"] = d.videoType();
    o["userAgent"] = d.userAgent();
    o["referer"] = d.referer();
    o["cookie"] = d.cookie();
    o["priority"] = model::downloadPriorityText(d.priority());
    o["retryCount"] = d.retryCount();
    o["errorMessage"] = bareText(d.errorMessage());
    o["startTime"] = bareDate(d.startTime());
    o["endTime"] = bareDate(d.endTime());
    o["currentSpeed"] = d.currentSpeed();
    o["resumeState"] = d.resumeState();
    o["speedUpdateCounter"] = d.speedUpdateCounter();
    o["lastDisplaySpeed"] = d.lastDisplaySpeed();
    o["lastUpdateTime"] = bareDate(d.lastUpdateTime());
    o["hasLoggedResumeMessage"] = d.hasLoggedResumeMessage();
    array.append(o);
  }
  return array;
}

// Wall-clock time of everything the step does, at nanosecond resolution, returned in milliseconds.
double timeMs(const std::function<void()>& step) {
  QElapsedTimer t;
  t.start();
  step();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Picks the upper middle value for an even count: with 4 runs it takes index 2. The vector is
// never empty here because runs is clamped to at least 1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "cannot create a temporary HOME\n");
    return 1;
  }
  // Set before QCoreApplication and Defaults::standard() exist, so anything they read from these
  // variables points into the temporary home.
  for (const char* var : {"HOME"}) qputenv(var, home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
  QCoreApplication app(argc, argv);

  // Missing or non-numeric arguments give 0 from atoi, which is clamped to 1. Defaults are 10,000
  // records and 5 runs.
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  // Built once, outside every timed step, so record generation is not counted.
  const DownloadList records = makeRecords(count);

  platform::Defaults& store = platform::Defaults::standard();
  model::StorageManager storage(&store);
  const QString floorPath = home.path() + "/floor.json";

  std::vector<double> saveOurs, loadOurs, saveFloor, loadFloor;
  size_t loaded = 0;
  qint64 floorBytes = 0;
  // Each run times the four steps in this order, so each load reads the file its own save has just
  // written.
  for (int run = 0; run < runs; ++run) {
    saveOurs.push_back(timeMs([&] {
      storage.saveDownloads(records);
      // The save is timed through synchronize, so the write to disk is part of the figure.
      store.synchronize();
    }));
    loadOurs.push_back(timeMs([&] {
      // A fresh view of the file, as at launch: read, parse, decode every record.
      platform::Defaults fresh(store.filePath(), platform::Defaults::Mode::Cached);
      // Only the last run's count survives; it is checked after the loop.
      loaded = model::StorageManager(&fresh).loadDownloads().size();
    }));
    saveFloor.push_back(timeMs([&] {
      const QByteArray bytes = QJsonDocument(bareArray(records)).toJson(QJsonDocument::Compact);
      QSaveFile file(floorPath);
      // A failed write is reported but its time is still recorded.
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "floor write failed\n");
      }
      floorBytes = bytes.size();
    }));
    loadFloor.push_back(timeMs([&] {
      QFile file(floorPath);
      // A missing file returns at once, so that run's time is near zero.
      if (!file.open(QIODevice::ReadOnly)) return;
      const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
      if (doc.array().size() != count) std::fprintf(stderr, "floor read failed\n");
    }));
  }
  // A short load exits with 1 before any table is printed.
  if (loaded != static_cast<size_t>(count)) {
    std::fprintf(stderr, "loaded %zu of %d records\n", loaded, count);
    return 1;
  }

  const qint64 storeBytes = QFile(store.filePath()).size();
  std::printf("Download list: %d records, %d runs (medians)\n", count, runs);
  std::printf("  store file %.1f MB, floor file %.1f MB\n", storeBytes / 1e6, floorBytes / 1e6);
  std::printf("  %-6s %12s %12s %8s %8s\n", "", "store (ms)", "floor (ms)", "ratio", "target");
  bool within = true;
  // The ratio is store over floor, and within stays true only if every row is at most 2.0. For
  // example, 300 ms against 120 ms gives 2.50x, which is marked MISSED and makes the exit code 2.
  auto row = [&](const char* name, double ours, double floor) {
    const double ratio = ours / floor;
    within = within && ratio <= 2.0;
    std::printf("  %-6s %12.1f %12.1f %7.2fx %8s %s\n", name, ours, floor, ratio, "<= 2.00x",
                ratio <= 2.0 ? "ok" : "MISSED");
  };
  row("save", median(saveOurs), median(saveFloor));
  row("load", median(loadOurs), median(loadFloor));
  std::printf(
      "  save: StorageManager::saveDownloads + synchronize; load: a fresh defaults store reading the file\n"
      "  + StorageManager::loadDownloads. Floor: bare QJsonDocument + atomic write; read + parse.\n");
  return within ? 0 : 2;
}
