/*
 * Converts torrent file records and torrent summaries to and from JSON, and maps file priorities
 * to their texts. The encoders push each member in a fixed order through a JsonWriter and return
 * its bytes. The decoders read every member through one JsonMemberReader and check its state only
 * at the end, so any failed member yields nullopt plus the reader's error text. A single priority
 * table drives both directions: text lookup searches allTorrentFilePriorities and compares each
 * entry's torrentFilePriorityText.
 */
#include "torrent/TorrentRecords.h"

#include "model/JsonMemberReader.h"
#include "model/JsonWriter.h"

#include <QJsonArray>

namespace torrent {

// Builds the entry for one listed file: selected, zero progress, normal priority, and a path equal
// to the given name.
TorrentFile listedTorrentFile(qint64 index, const QString& name, qint64 size) {
  TorrentFile file;
  file.index = index;
  file.name = name;
  file.size = size;
  file.isSelected = true;
  file.path = name;
  file.downloadProgress = 0;
  file.priority = TorrentFilePriority::normal;
  return file;
}

QString torrentFilePriorityText(TorrentFilePriority priority) {
  switch (priority) {
    case TorrentFilePriority::skip: return QStringLiteral("skip");
    case TorrentFilePriority::low: return QStringLiteral("low");
    case TorrentFilePriority::normal: return QStringLiteral("normal");
    case TorrentFilePriority::high: return QStringLiteral("high");
  }
  // Reached only by a value outside the four enumerators, which then reads as "normal".
  return QStringLiteral("normal");
}

std::optional<TorrentFilePriority> torrentFilePriorityFromText(const QString& text) {
  // Linear search over the table, compared case-sensitively: "low" matches the second entry, while
  // "Low" or "" yields nullopt.
  for (TorrentFilePriority priority : allTorrentFilePriorities()) {
    if (torrentFilePriorityText(priority) == text) return priority;
  }
  return std::nullopt;
}

const QList<TorrentFilePriority>& allTorrentFilePriorities() {
  // Built once on first call and shared by reference; its order is the order the text lookup
  // tries.
  static const QList<TorrentFilePriority> all{TorrentFilePriority::skip, TorrentFilePriority::low,
                                              TorrentFilePriority::normal, TorrentFilePriority::high};
  return all;
}

QByteArray encodeTorrentFile(const TorrentFile& file) {
  model::JsonWriter w;
  w.beginObject();
  w.key("index");
  w.value(file.index);
  w.key("name");
  w.value(file.name);
  w.key("size");
  w.value(file.size);
  w.key("isSelected");
  w.value(file.isSelected);
  w.key("path");
  w.value(file.path);
  w.key("downloadProgress");
  w.value(file.downloadProgress);
  w.key("priority");
  // Stored as text, so decoding depends on torrentFilePriorityFromText accepting exactly these
  // four words.
  w.value(torrentFilePriorityText(file.priority));
  w.endObject();
  return w.take();
}

std::optional<TorrentFile> decodeTorrentFile(const QJsonObject& object, QString* error) {
  model::JsonMemberReader r(object);
  TorrentFile file;  // a new id
  file.index = r.requiredInteger("index");
  file.name = r.requiredText("name");
  file.size = r.requiredInteger("size");
  file.isSelected = r.requiredBool("isSelected");
  file.path = r.requiredText("path");
  file.downloadProgress = r.requiredNumber("downloadProgress");
  // The third argument is only a placeholder value; the record is returned only if the reader is
  // still ok afterwards.
  file.priority = r.requiredEnum("priority", torrentFilePriorityFromText, TorrentFilePriority::normal);
  // Checked once after all reads, so one bad member anywhere discards the whole record.
  if (!r.ok()) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  return file;
}

QByteArray encodeTorrentInfo(const TorrentInfo& info) {
  model::JsonWriter w;
  w.beginObject();
  w.key("name");
  w.value(info.name);
  w.key("peersCount");
  w.value(info.peersCount);
  w.key("seedsCount");
  w.value(info.seedsCount);
  w.key("totalSize");
  w.value(info.totalSize);
  w.key("filesCount");
  w.value(info.filesCount);
  w.key("dhtNodes");
  w.value(info.dhtNodes);
  w.key("announceList");
  w.beginArray();
  for (const QString& url : info.announceList) w.value(url);
  w.endArray();
  w.key("comment");
  w.value(info.comment);
  // An absent or invalid date writes no member, and decoding then gives an empty optional.
  if (info.creationDate && info.creationDate->isValid()) {
    w.key("creationDate");
    w.value(model::toReferenceSeconds(*info.creationDate));
  }
  w.endObject();
  return w.take();
}

std::optional<TorrentInfo> decodeTorrentInfo(const QJsonObject& object, QString* error) {
  model::JsonMemberReader r(object);
  TorrentInfo info;  // a new id
  info.name = r.requiredText("name");
  info.peersCount = r.requiredInteger("peersCount");
  info.seedsCount = r.requiredInteger("seedsCount");
  info.totalSize = r.requiredInteger("totalSize");
  info.filesCount = r.requiredInteger("filesCount");
  info.dhtNodes = r.requiredInteger("dhtNodes");
  // The list is read by hand and only if every earlier member succeeded. A non-array value, or any
  // non-text entry, fails the reader with the same message; the break stops at the first bad
  // entry.
  if (r.ok()) {
    const QJsonValue list = object.value(QStringLiteral("announceList"));
    if (!list.isArray()) {
      r.fail(QStringLiteral("member \"announceList\" is not a list of texts"));
    } else {
      for (const QJsonValue& url : list.toArray()) {
        if (!url.isString()) {
          r.fail(QStringLiteral("member \"announceList\" is not a list of texts"));
          break;
        }
        info.announceList << url.toString();
      }
    }
  }
  // Still read after a list failure; the reader keeps that earlier failure, so the result is
  // nullopt.
  info.comment = r.requiredText("comment");
  info.creationDate = r.optionalDate("creationDate");
  if (!r.ok()) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  return info;
}

}  // namespace torrent
