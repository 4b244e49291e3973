// Files written whole or not at all: the bytes go to a file beside the target, which replaces it
// only once everything was written and flushed.
#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

namespace platform {

// Writes `bytes` into `out`; false with the reason in `error` when not all of them were taken.
bool writeAll(QSaveFile& out, const char* bytes, qsizetype size, QString* error);
bool writeAll(QSaveFile& out, const QByteArray& bytes, QString* error);

// Flushes and checks before the commit (a commit after a failed flush could leave a short file),
// then puts the file in place; false with the reason in `error`.
bool commitChecked(QSaveFile& out, QString* error);

// `bytes` as the whole content of `path`, replacing it at once; false with the reason in `error`.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace platform
