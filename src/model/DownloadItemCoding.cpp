#include "model/DownloadItemCoding.h"

#include "model/JsonListReader.h"
#include "model/JsonMemberReader.h"
#include "model/JsonWriter.h"
#include "model/URLParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace model {
namespace {

using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;

void writeDate(JsonWriter& w, const char* key, const std::optional<QDateTime>& when) {
  w.key(key);
  if (when && when->isValid()) {
    w.value(toReferenceSeconds(*when));
  } else {
    w.null();
  }
}

void writeText(JsonWriter& w, const char* key, const std::optional<QString>& text) {
  w.key(key);
  if (text) {
    w.value(*text);
  } else {
    w.null();
  }
}

template <typename T>
void write(JsonWriter& w, const char* key, const T& value) {
  w.key(key);
  w.value(value);
}

// One record's 48 members, in table order. Numbers that are not finite are written as 0.
void writeRecord(JsonWriter& w, const DownloadItem& d) {
  w.beginObject();
  write(w, "id", d.id());
  write(w, "fileName", d.fileName());
  write(w, "url", d.url());
  write(w, "fileSize", d.fileSize());
  write(w, "downloadedSize", d.downloadedSize());
  write(w, "progress", d.progress());
  write(w, "status", DownloadItem::statusText(d.status()));
  write(w, "fileType", DownloadItem::fileTypeText(d.fileType()));
  write(w, "downloadSpeed", d.downloadSpeed());
  write(w, "instantSpeed", d.instantSpeed());
  write(w, "remainingTime", d.remainingTime());
  write(w, "savePath", d.savePath());
  write(w, "chunks", d.chunks());
  writeText(w, "cookiesPath", d.cookiesPath());
  write(w, "isYouTubeVideo", d.isYouTubeVideo());
  write(w, "videoQuality", d.videoQuality());
  write(w, "videoFormat", d.videoFormat());
  write(w, "actualVideoTitle", d.actualVideoTitle());
  write(w, "actualFileSize", d.actualFileSize());
  write(w, "isTorrent", d.isTorrent());
  write(w, "peers", d.peers());
  write(w, "seeds", d.seeds());
  write(w, "uploadSpeed", d.uploadSpeed());
  write(w, "wasManuallyPaused", d.wasManuallyPaused());
  write(w, "audioOnly", d.audioOnly());
  write(w, "maxSpeed", d.maxSpeed());
  write(w, "lastProgressBeforeDisconnect", d.lastProgressBeforeDisconnect());
  write(w, "lastSpeedBeforeDisconnect", d.lastSpeedBeforeDisconnect());
  writeDate(w, "disconnectTime", d.disconnectTime());
  w.key("customHeaders");
  if (const auto& headers = d.customHeaders()) {
    w.beginObject();
    for (auto it = headers->constBegin(); it != headers->constEnd(); ++it) {
      w.key(it.key());
      w.value(it.value());
    }
    w.endObject();
  } else {
    w.null();
  }
  write(w, "isStreamingVideo", d.isStreamingVideo());
  write(w, "pageTitle", d.pageTitle());
  write(w, "videoType", d.videoType());
  write(w, "userAgent", d.userAgent());
  write(w, "referer", d.referer());
  write(w, "cookie", d.cookie());
  write(w, "priority", downloadPriorityText(d.priority()));
  write(w, "retryCount", d.retryCount());
  writeText(w, "errorMessage", d.errorMessage());
  writeDate(w, "startTime", d.startTime());
  writeDate(w, "endTime", d.endTime());
  write(w, "currentSpeed", d.currentSpeed());
  write(w, "resumeState", d.resumeState());
  write(w, "speedUpdateCounter", d.speedUpdateCounter());
  write(w, "lastDisplaySpeed", d.lastDisplaySpeed());
  writeDate(w, "lastUpdateTime", d.lastUpdateTime());
  write(w, "hasLoggedResumeMessage", d.hasLoggedResumeMessage());
  w.key("selectedFileIndices");
  if (const auto& indices = d.selectedFileIndices()) {
    w.beginArray();
    for (qint64 index : *indices) w.value(index);
    w.endArray();
  } else {
    w.null();
  }
  w.endObject();
}

// How many threads code a list of `count` records: one for short lists, and while there is no
// application object (a record must belong to the main thread from its birth); otherwise one per
// thousand records, at most four and no more than the machine's cores.
int codingThreads(size_t count) {
  constexpr size_t kPerThread = 1024;
  constexpr size_t kMaxThreads = 4;
  if (!QCoreApplication::instance() || count < 2 * kPerThread) return 1;
#ifdef __GLIBC__
  // Every new thread would get a memory pool of its own from the C library and keep it, with what
  // was freed into it, for the rest of the run: the pools are bounded. The bound leaves the coding
  // threads (new ones each time) a pool each beside those of the program's other threads (the
  // main one, the painter's, the font reader's): coding threads that share a pool wait for each
  // other's allocations and take two or three times as long.
  static std::once_flag pools;
  std::call_once(pools, [] { mallopt(M_ARENA_MAX, static_cast<int>(2 * kMaxThreads)); });
#endif
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min<size_t>({kMaxThreads, cores, count / kPerThread}));
}

// A long list as the runs of records that threads read at once: cut where a record as this
// program writes it begins ("},{" and its first key), near equal shares of the text. An unescaped
// quote right after a brace lies outside every string, so each cut falls between two elements of
// some array; one inside a nested array leaves runs that do not read, and the whole list is then
// read by one reader. One run (none to share out): read it as it is.
std::vector<QByteArrayView> recordRuns(QByteArrayView json) {
  static constexpr QByteArrayView kBetween = R"(},{"id":)";
  // A record of this program takes more than 600 bytes (its 48 keys alone): no more records than this.
  constexpr qsizetype kFewestBytesPerRecord = 600;
  qsizetype first = 0;
  qsizetype last = json.size() - 1;
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (first <= last && isSpace(json[first])) ++first;
  while (last >= first && isSpace(json[last])) --last;
  if (last - first < 2 || json[first] != '[' || json[last] != ']') return {};
  const QByteArrayView inner = json.sliced(first + 1, last - first - 1);
  const int threads = codingThreads(static_cast<size_t>(inner.size() / kFewestBytesPerRecord));
  std::vector<QByteArrayView> runs;
  qsizetype begin = 0;
  for (int t = 1; t < threads; ++t) {
    const qsizetype from = std::max(begin, inner.size() * t / threads);
    const qsizetype at = QByteArrayView(inner).indexOf(kBetween, from);
    if (at < 0) break;
    runs.push_back(inner.sliced(begin, at + 1 - begin));  // up to the closing brace
    begin = at + 2;                                        // from the opening one
  }
  if (runs.empty()) return {};
  runs.push_back(inner.sliced(begin));
  return runs;
}

}  // namespace

const QStringList& DownloadItemCoding::keys() {
  static const QStringList all{"id",
                               "fileName",
                               "url",
                               "fileSize",
                               "downloadedSize",
                               "progress",
                               "status",
                               "fileType",
                               "downloadSpeed",
                               "instantSpeed",
                               "remainingTime",
                               "savePath",
                               "chunks",
                               "cookiesPath",
                               "isYouTubeVideo",
                               "videoQuality",
                               "videoFormat",
                               "actualVideoTitle",
                               "actualFileSize",
                               "isTorrent",
                               "peers",
                               "seeds",
                               "uploadSpeed",
                               "wasManuallyPaused",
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
  return all;
}

bool DownloadItemCoding::isCanonicalUuid(const QString& text) {
  if (text.size() != 36) return false;
  for (int i = 0; i < 36; ++i) {
    const QChar c = text.at(i);
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != QLatin1Char('-')) return false;
    } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                 (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
      return false;
    }
  }
  return true;
}

QJsonObject DownloadItemCoding::encode(const DownloadItem& item) {
  JsonWriter w;
  writeRecord(w, item);
  return QJsonDocument::fromJson(w.text()).object();
}

QByteArray DownloadItemCoding::encodeList(const DownloadList& items) {
  QByteArray all;
  all.reserve(static_cast<qsizetype>(items.size()) * 1400 + 2);
  encodeList(items, [&](QByteArrayView piece) {
    all.append(piece);
    return true;
  });
  return all;
}

bool DownloadItemCoding::encodeList(const DownloadList& items, const std::function<bool(QByteArrayView)>& sink) {
  const int threads = codingThreads(items.size());
  if (threads > 1) {
    // Batches of records are written on several threads at once and handed on in order; a few
    // batches are under way at a time (one that finds no thread is written when its turn comes).
    constexpr size_t kBatch = 512;
    const auto writeBatch = [&items](size_t from) {
      JsonWriter w(static_cast<qsizetype>(kBatch) * 1400);
      w.beginArray();
      for (size_t i = from; i < std::min(from + kBatch, items.size()); ++i) {
        if (items[i]) writeRecord(w, *items[i]);
      }
      w.endArray();
      return w.take();
    };
    std::deque<std::future<QByteArray>> underWay;
    size_t next = 0;
    const auto start = [&] {
      underWay.push_back(std::async(std::launch::async | std::launch::deferred, writeBatch, next));
      next += kBatch;
    };
    while (underWay.size() < static_cast<size_t>(2 * threads) && next < items.size()) start();
    bool first = true;
    while (!underWay.empty()) {
      QByteArray batch = underWay.front().get();
      underWay.pop_front();
      if (next < items.size()) start();
      if (batch.size() <= 2) continue;  // "[]": no record in it
      // Each batch is "[...]": the first keeps its opening bracket, the others take a comma in
      // its place; the closing bracket comes once, at the end.
      if (!first) batch[0] = ',';
      first = false;
      if (!sink(QByteArrayView(batch.constData(), batch.size() - 1))) return false;
    }
    return sink(first ? "[]" : "]");
  }
  constexpr qsizetype kPiece = 64 * 1024;
  JsonWriter w(kPiece + 8 * 1024);
  w.beginArray();
  for (const DownloadItemPtr& item : items) {
    if (!item) continue;
    writeRecord(w, *item);
    if (w.text().size() >= kPiece) {
      if (!sink(w.text())) return false;
      w.clearText();
    }
  }
  w.endArray();
  return sink(w.text());
}

// Texts that many records of a list repeat (save folders, user agents, speed and placeholder
// texts) are kept once and shared by every record that holds them.
class DownloadItemCoding::TextPool {
 public:
  QString share(QString text) {
    if (text.isEmpty()) return text;
    const auto found = texts_.constFind(text);
    if (found != texts_.constEnd()) return *found;
    texts_.insert(text);
    return text;
  }
  std::optional<QString> share(std::optional<QString> text) {
    if (text) return share(std::move(*text));
    return text;
  }

 private:
  QSet<QString> texts_;
};

DownloadItemPtr DownloadItemCoding::decode(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  return read(r, error);
}

DownloadItemPtr DownloadItemCoding::read(JsonMemberReader& r, QString* error, TextPool* pool) {
  TextPool single;
  TextPool& p = pool ? *pool : single;
  const QString idText = r.requiredText("id");
  if (r.ok() && !isCanonicalUuid(idText)) r.fail(QStringLiteral("member \"id\" is not a UUID"));
  if (!r.ok()) {
    if (error) *error = r.error();
    return nullptr;
  }
  // Built without an owner: fields are taken over directly, so reading notifies nobody.
  DownloadItemPtr item(new DownloadItem(QUuid::fromString(idText)));
  DownloadItem& d = *item;
  d.fileName_ = r.requiredText("fileName");
  d.url_ = r.requiredText("url");
  d.fileSize_ = r.requiredInteger("fileSize");
  d.downloadedSize_ = r.requiredInteger("downloadedSize");
  d.progress_ = r.requiredNumber("progress");
  d.status_ = r.requiredEnum("status", DownloadItem::statusFromText, Status::waiting);
  d.fileType_ = r.enumeration("fileType", DownloadItem::fileTypeFromText, FileType::other);
  d.downloadSpeed_ = p.share(r.requiredText("downloadSpeed"));
  d.instantSpeed_ = r.requiredNumber("instantSpeed");
  d.remainingTime_ = p.share(r.requiredText("remainingTime"));
  d.savePath_ = p.share(r.requiredText("savePath"));
  d.chunks_ = r.requiredInteger("chunks");
  d.cookiesPath_ = p.share(r.optionalText("cookiesPath"));
  d.isYouTubeVideo_ = r.requiredBool("isYouTubeVideo");
  d.videoQuality_ = p.share(r.requiredText("videoQuality"));
  d.videoFormat_ = p.share(r.requiredText("videoFormat"));
  d.actualVideoTitle_ = p.share(r.requiredText("actualVideoTitle"));
  d.actualFileSize_ = p.share(r.text("actualFileSize", QString()));
  d.isTorrent_ = r.requiredBool("isTorrent");
  d.peers_ = p.share(r.requiredText("peers"));
  d.seeds_ = p.share(r.requiredText("seeds"));
  d.uploadSpeed_ = p.share(r.requiredText("uploadSpeed"));
  d.wasManuallyPaused_ = r.requiredBool("wasManuallyPaused");
  d.audioOnly_ = r.boolean("audioOnly", false);
  d.maxSpeed_ = r.number("maxSpeed", 0);
  d.lastProgressBeforeDisconnect_ = r.number("lastProgressBeforeDisconnect", 0);
  d.lastSpeedBeforeDisconnect_ = r.number("lastSpeedBeforeDisconnect", 0);
  d.disconnectTime_ = r.optionalDate("disconnectTime");
  d.customHeaders_ = r.optionalTextObject("customHeaders");
  d.isStreamingVideo_ = r.boolean("isStreamingVideo", false);
  d.pageTitle_ = p.share(r.text("pageTitle", QString()));
  d.videoType_ = p.share(r.text("videoType", QStringLiteral("unknown")));
  d.userAgent_ = p.share(r.text("userAgent", QString()));
  d.referer_ = p.share(withoutUserInfo(r.text("referer", QString())));
  d.cookie_ = p.share(r.text("cookie", QString()));
  d.priority_ = r.enumeration("priority", downloadPriorityFromText, DownloadPriority::normal);
  d.retryCount_ = r.integer("retryCount", 0);
  d.errorMessage_ = p.share(r.optionalText("errorMessage"));
  d.startTime_ = r.optionalDate("startTime");
  d.endTime_ = r.optionalDate("endTime");
  d.currentSpeed_ = r.integer("currentSpeed", 0);
  d.resumeState_ = p.share(r.text("resumeState", QStringLiteral("notResuming")));
  d.speedUpdateCounter_ = r.integer("speedUpdateCounter", 0);
  d.lastDisplaySpeed_ = r.number("lastDisplaySpeed", 0);
  if (auto when = r.optionalDate("lastUpdateTime")) d.lastUpdateTime_ = *when;
  d.hasLoggedResumeMessage_ = r.boolean("hasLoggedResumeMessage", false);
  d.selectedFileIndices_ = r.optionalIntegerList("selectedFileIndices", 1);
  if (!r.ok()) {
    if (error) *error = r.error();
    return nullptr;
  }
  return item;
}

namespace {
struct DecodeFailure {
  qsizetype index;
  QString id;
  QString reason;
};
}  // namespace

// Reads the records of one JSON array, or with `elementsOnly` of a run of its elements without
// brackets; failures are numbered from the run's first element.
struct DownloadItemCoding::DecodedRun {
  bool complete = false;
  qsizetype count = 0;
  DownloadList items;
  std::vector<DecodeFailure> failures;
};

DownloadItemCoding::DecodedRun DownloadItemCoding::decodeRun(QByteArrayView json,
                                                             bool elementsOnly) {
  DecodedRun run;
  JsonMemberTable table(keys());
  JsonListReader reader(json, table);
  TextPool pool;
  const JsonListReader::ElementHandler onElement = [&](qsizetype index, const JsonMemberTable* record) {
    run.count = index + 1;
    if (!record) {
      run.failures.push_back({index, QString(), QStringLiteral("not an object")});
      return;
    }
    JsonMemberReader r(*record);
    QString reason;
    if (DownloadItemPtr item = read(r, &reason, &pool)) {
      run.items.push_back(std::move(item));
      return;
    }
    const JsonMember& id = record->get("id");
    run.failures.push_back({index, id.kind == JsonMember::Kind::Text ? id.text.left(36) : QString(), reason});
  };
  run.complete = elementsOnly ? reader.readElements(onElement) : reader.read(onElement);
  return run;
}

DownloadItemCoding::ListResult DownloadItemCoding::decodeList(const QByteArray& json) {
  DecodedRun whole;
  const std::vector<QByteArrayView> texts = recordRuns(json);
  if (texts.size() > 1) {
    // Runs of records are read on several threads at once, each in place as a run of elements (one
    // that finds no thread is read when its result is asked for).
    std::vector<std::future<DecodedRun>> runs;
    for (const QByteArrayView text : texts) {
      runs.push_back(std::async(std::launch::async | std::launch::deferred, [text] { return decodeRun(text, true); }));
    }
    whole.complete = true;
    for (auto& future : runs) {
      DecodedRun run = future.get();
      whole.complete = whole.complete && run.complete;
      for (DecodeFailure& failure : run.failures) failure.index += whole.count;
      whole.count += run.count;
      whole.items.insert(whole.items.end(), std::make_move_iterator(run.items.begin()),
                         std::make_move_iterator(run.items.end()));
      whole.failures.insert(whole.failures.end(), run.failures.begin(), run.failures.end());
    }
  }
  // One reader over the whole text: short lists, and any text the runs could not read (so that
  // a broken list fails exactly as it always does).
  if (texts.size() <= 1 || !whole.complete) whole = decodeRun(json);

  ListResult result;
  if (!whole.complete) return result;
  result.isArray = true;
  result.items = std::move(whole.items);
  for (const DecodeFailure& f : whole.failures) {
    result.skipped.append(QStringLiteral("record ") + QString::number(f.index + 1) + QStringLiteral(" of ") +
                          QString::number(whole.count) +
                          (f.id.isEmpty() ? QString() : QStringLiteral(" (id ") + f.id + QLatin1Char(')')) +
                          QStringLiteral(": ") + f.reason);
  }
  return result;
}

}  // namespace model
