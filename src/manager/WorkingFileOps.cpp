/*
 * Wraps POSIX file calls for Qt paths: each path is turned into bytes with QFile::encodeName, and
 * any failure is reported as strerror text through an optional error pointer. Existence, folder
 * and removal checks use lstat, so a symbolic link is judged as itself and never followed into a
 * folder. Only regularFileSize and makeDirectories use stat, so they follow links. makeDirectories
 * builds a path one component at a time and stops at the first part that exists but is not a
 * folder.
 */
#include "manager/WorkingFileOps.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace manager::WorkingFileOps {
namespace {

// Turns an errno value into readable text, decoding strerror's bytes from the local 8-bit
// encoding.
QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

// A name that passes cannot climb out of or reach past its folder once joined to it, and cannot be
// cut short at a NUL byte.
bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool entryExists(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0;
}

bool isRealDirectory(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<qint64> regularFileSize(const QString& path, QString* error) {
  struct stat st {};
  // stat rather than lstat, so a link that leads to a regular file gives that file's size.
  if (::stat(native(path).constData(), &st) != 0) {
    if (error) *error = errorText(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = QStringLiteral("not a regular file");
    return std::nullopt;
  }
  return static_cast<qint64>(st.st_size);
}

bool removeEntry(const QString& path, QString* error) {
  const QByteArray p = native(path);
  struct stat st {};
  if (::lstat(p.constData(), &st) != 0) {
    if (error) *error = errorText(errno);
    return false;
  }
  // lstat reports a link to a folder as a link, so it is unlinked and its target stays. rmdir
  // fails on a folder that still has entries, so contents are never removed.
  const int rc = S_ISDIR(st.st_mode) ? ::rmdir(p.constData()) : ::unlink(p.constData());
  if (rc != 0) {
    if (error) *error = errorText(errno);
    return false;
  }
  return true;
}

std::optional<QStringList> listEntries(const QString& folder, QString* error) {
  DIR* dir = ::opendir(native(folder).constData());
  if (!dir) {
    if (error) *error = errorText(errno);
    return std::nullopt;
  }
  QStringList names;
  // readdir returns null both at the end and on failure, and only a changed errno tells them
  // apart. It is read before closedir can overwrite it.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    names << QFile::decodeName(n);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) {
    if (error) *error = errorText(readError);
    return std::nullopt;
  }
  // Sorted so callers get the same order whatever order the folder yields.
  std::sort(names.begin(), names.end());
  return names;
}

bool makeDirectories(const QString& path, int mode, QString* error) {
  const QString clean = QDir::cleanPath(path);
  if (clean.isEmpty()) {
    if (error) *error = QStringLiteral("empty path");
    return false;
  }
  // Walk down from the root, creating what is missing.
  const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // A relative path is walked from ".": "a/b" visits "./a" then "./a/b". "/x/y" visits "/x" then
  // "/x/y".
  QString current = clean.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral(".");
  for (const QString& part : parts) {
    current += QLatin1Char('/') + part;
    const QByteArray p = native(current);
    struct stat st {};
    // An existing component must be a folder, or a link to one. A file in the way fails with
    // ENOTDIR.
    if (::stat(p.constData(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (error) *error = errorText(ENOTDIR);
      return false;
    }
    // EEXIST is accepted when the folder appeared between the stat and the mkdir.
    if (::mkdir(p.constData(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      if (error) *error = errorText(errno);
      return false;
    }
    ::chmod(p.constData(), static_cast<mode_t>(mode));  // mkdir's mode is narrowed by the umask
  }
  return true;
}

}  // namespace manager::WorkingFileOps
