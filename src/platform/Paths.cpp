#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform::Paths {
namespace {

QString xdg(const char* var, const QString& fallbackUnderHome) {
  QString v = qEnvironmentVariable(var);
  if (!v.isEmpty() && QDir::isAbsolutePath(v)) return QDir::cleanPath(v);
  return QDir::cleanPath(home() + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

QString home() {
  QString h = qEnvironmentVariable("HOME");
  return h.isEmpty() ? QDir::homePath() : QDir::cleanPath(h);
}

QString expandTilde(const QString& path) {
  if (path == QLatin1String("~")) return home();
  if (path.startsWith(QLatin1String("~/"))) return home() + path.mid(1);
  return path;
}

bool ensureDir(const QString& path, int mode) {
  QDir dir(path);
  if (!dir.exists() && !QDir().mkpath(path)) return false;
  ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
  return QFileInfo(path).isDir();
}

QString configDir() {
  const QString dir = xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Dravolin");
  ensureDir(dir, 0700);
  return dir;
}

QString applicationSupport() {
  const QString dir = xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Dravolin");
  ensureDir(dir, 0755);
  return dir;
}

QString downloads() {
  // user-dirs.dirs is read by Qt from $XDG_CONFIG_HOME; it falls back to ~/Downloads.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty() || dir == home()) dir = home() + QStringLiteral("/Downloads");
  if (!QFileInfo(dir).isDir()) ensureDir(dir, 0755);
  return QDir::cleanPath(dir);
}

QString privateDir() {
  const QString dir = applicationSupport() + QStringLiteral("/private");
  ensureDir(dir, 0700);
  return dir;
}

std::optional<QString> listingError(const QString& path) {
  if (path.isEmpty()) return QString::fromLocal8Bit(std::strerror(ENOENT));
  DIR* dir = ::opendir(QFile::encodeName(path).constData());
  if (!dir) return QString::fromLocal8Bit(std::strerror(errno));
  errno = 0;
  const bool readable = ::readdir(dir) != nullptr || errno == 0;
  const int error = errno;
  ::closedir(dir);
  if (!readable) return QString::fromLocal8Bit(std::strerror(error));
  return std::nullopt;
}

std::optional<QString> joinInside(const QString& dir, const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
    return std::nullopt;
  }
  const QString base = QDir::cleanPath(dir);
  const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
  const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  if (!joined.startsWith(prefix)) return std::nullopt;
  return joined;
}

}  // namespace platform::Paths
