#pragma once

#include "model/DownloadItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace model {

class JsonMemberReader;

// The stored JSON form of download records: one object of 48 members per record, keyed by the
// record's field names, in an array for the list. Empty optionals are written as null, the id as
// an upper-case UUID, dates as seconds since 2001-01-01 00:00:00 UTC, non-finite numbers as 0.
class DownloadItemCoding {
 public:
  static QJsonObject encode(const DownloadItem& item);
  // The whole list as one compact JSON array.
  static QByteArray encodeList(const DownloadList& items);
  // The same text, handed to `sink` in pieces of about 64 KiB as it is written, so that a long
  // list never stands in memory as a whole. False as soon as the sink refuses a piece.
  static bool encodeList(const DownloadList& items, const std::function<bool(QByteArrayView)>& sink);

  // Builds a new record from one stored object; nullptr (and the reason in `error`) when a
  // required member is missing, null or of the wrong form, or a present member has the wrong
  // form or names no enumeration case.
  static DownloadItemPtr decode(const QJsonObject& object, QString* error = nullptr);

  struct ListResult {
    bool isArray = false;  // the document is a JSON array (otherwise nothing was read)
    DownloadList items;    // the records that decoded, in stored order
    QStringList skipped;   // one line per record that did not, naming it and the reason
  };
  // Decodes a stored list record by record: a record that fails is skipped, the others load.
  // Long lists are written and read on several threads at once (once the application exists).
  static ListResult decodeList(const QByteArray& json);

  // The 48 member keys, in the order in which a record writes them.
  static const QStringList& keys();
  // True for the canonical 36-character UUID form (8-4-4-4-12 hexadecimal digits, either case).
  static bool isCanonicalUuid(const QString& text);

 private:
  class TextPool;
  struct DecodedRun;
  static DownloadItemPtr read(JsonMemberReader& reader, QString* error, TextPool* pool = nullptr);
  // `json` is an array, or with `elementsOnly` a run of an array's elements without its brackets.
  static DecodedRun decodeRun(QByteArrayView json, bool elementsOnly = false);
};

}  // namespace model
