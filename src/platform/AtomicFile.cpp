/*
 * Wraps QSaveFile so that each step reports its failure text through `error`; writing is cancelled
 * on failures before the commit, leaving the target as it was.
 */
#include "platform/AtomicFile.h"

#include <QSaveFile>

namespace platform {

bool writeAll(QSaveFile& out, const char* bytes, qsizetype size, QString* error) {
  // A short write counts as a failure.
  if (out.write(bytes, size) == size) return true;
  *error = out.errorString();
  return false;
}

bool writeAll(QSaveFile& out, const QByteArray& bytes, QString* error) {
  return writeAll(out, bytes.constData(), bytes.size(), error);
}

bool commitChecked(QSaveFile& out, QString* error) {
  if (!out.flush() || out.error() != QFileDevice::NoError) {
    *error = out.errorString();
    // Cancelled so the failed flush is never committed.
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    *error = out.errorString();
    return false;
  }
  return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  if (!writeAll(file, bytes, error)) {
    file.cancelWriting();
    return false;
  }
  return commitChecked(file, error);
}

}  // namespace platform
