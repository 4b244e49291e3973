#include "model/DownloadItemCoding.h"

#include "model/JsonListReader.h"
#include "model/JsonMemberReader.h"
#include "model/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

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

// One record's 47 members, in table order. Numbers that are not finite are written as 0.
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
  w.endObject();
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
                               "hasLoggedResumeMessage"};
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
  d.referer_ = p.share(r.text("referer", QString()));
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
  if (!r.ok()) {
    if (error) *error = r.error();
    return nullptr;
  }
  return item;
}

DownloadItemCoding::ListResult DownloadItemCoding::decodeList(const QByteArray& json) {
  struct Failure {
    qsizetype index;
    QString id;
    QString reason;
  };
  ListResult result;
  JsonMemberTable table(keys());
  JsonListReader reader(json, table);
  TextPool pool;
  DownloadList items;
  std::vector<Failure> failures;
  qsizetype count = 0;
  const bool complete = reader.read([&](qsizetype index, const JsonMemberTable* record) {
    count = index + 1;
    if (!record) {
      failures.push_back({index, QString(), QStringLiteral("not an object")});
      return;
    }
    JsonMemberReader r(*record);
    QString reason;
    if (DownloadItemPtr item = read(r, &reason, &pool)) {
      items.push_back(std::move(item));
      return;
    }
    const JsonMember& id = record->get("id");
    failures.push_back({index, id.kind == JsonMember::Kind::Text ? id.text.left(36) : QString(), reason});
  });
  if (!complete) return result;
  result.isArray = true;
  result.items = std::move(items);
  for (const Failure& f : failures) {
    result.skipped.append(QStringLiteral("record ") + QString::number(f.index + 1) + QStringLiteral(" of ") +
                          QString::number(count) +
                          (f.id.isEmpty() ? QString() : QStringLiteral(" (id ") + f.id + QLatin1Char(')')) +
                          QStringLiteral(": ") + f.reason);
  }
  return result;
}

}  // namespace model
