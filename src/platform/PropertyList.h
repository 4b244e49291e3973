#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

// A bounded reader of property lists in the XML form and the binary form ("bplist00").
// Property lists reach us from files that any local program can write, so every count, length,
// offset and reference is checked against the input before it is used, nesting and the number of
// values are bounded, reference cycles are refused, and the XML form accepts no document type
// declarations (no entities to expand). Files are read only when they are regular files.
//
// Values come back as QVariant: a dictionary as QVariantMap (string keys only), an array as
// QVariantList, a string as QString, an integer as qint64 (QMetaType::LongLong; integers that do
// not fit a signed 64-bit value are refused), a real as double, a Boolean as bool, a date as a
// QDateTime in UTC, data as QByteArray.
namespace platform::PropertyList {

// Files larger than this are refused before anything is read.
inline constexpr qint64 kMaxFileBytes = qint64(1) << 20;
// Arrays and dictionaries nest at most this deep (the outermost container is level 1).
inline constexpr int kMaxDepth = 128;
// At most this many values are produced from one list; a value that a binary list references
// from several places counts at each place. A binary list may hold at most this many objects.
inline constexpr int kMaxObjects = 100000;

enum class Failure {
  None,
  Missing,         // nothing at the path
  NotRegularFile,  // a link, a folder, a FIFO, a device, a socket
  TooLarge,        // over kMaxFileBytes
  Unreadable,      // it could not be opened or read
  Malformed,       // not a property list we accept
};

struct Result {
  QVariant value;  // valid exactly when failure is None
  Failure failure = Failure::None;
  QString error;   // a short English reason when it failed
  bool ok() const { return failure == Failure::None; }
};

// Parses a list in either form (decided by the "bplist" signature).
Result parse(QByteArrayView bytes);

// Reads and parses the file at `path`. The file must be a regular file (a symbolic link at the
// path is not followed) of at most kMaxFileBytes; it is opened without blocking and checked again
// on the open descriptor before a byte is read.
Result readFile(const QString& path);
// The same for the entry `name` (one path component) of the folder open at `dirFd`.
Result readFileAt(int dirFd, const QByteArray& name);

}  // namespace platform::PropertyList
