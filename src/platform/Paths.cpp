/*
 * Resolves the program's folders from HOME and the XDG variables, creates them with given modes,
 * and offers helpers that open, list and join inside folders. The folder getters call ensureDir on
 * every call and return the path whether or not creation worked, while ensurePrivateDir and
 * openOwnDirectory report a reason instead. Mode changes and ownership checks go through a
 * descriptor opened with O_NOFOLLOW, so they act on the very folder that was checked.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::Paths {
namespace {

QString xdg(const char* var, const QString& fallbackUnderHome) {
  QString v = qEnvironmentVariable(var);
  // A relative value is ignored, not joined to the current folder: XDG_CONFIG_HOME=cfg gives
  // $HOME/.config.
  if (!v.isEmpty() && QDir::isAbsolutePath(v)) return QDir::cleanPath(v);
  return QDir::cleanPath(home() + QLatin1Char('/') + fallbackUnderHome);
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens the folder at `path` itself: a symbolic link there is not followed (ELOOP).
int openFolderNoFollow(const QString& path) {
  return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Gives the open folder `mode` when it is ours; true when it has the mode afterwards.
bool setModeOfOwnFolder(int fd, int mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  // All 07777 bits are compared, so a folder carrying setgid or sticky bits besides the wanted
  // mode is still changed; fchmod on the descriptor acts on the folder fstat just checked.
  if ((st.st_mode & 07777) == static_cast<mode_t>(mode)) return true;
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

}  // namespace

QString home() {
  QString h = qEnvironmentVariable("HOME");
  return h.isEmpty() ? QDir::homePath() : QDir::cleanPath(h);
}

QString expandTilde(const QString& path) {
  if (path == QLatin1String("~")) return home();
  // mid(1) keeps the slash: "~/a" with HOME=/h gives "/h/a", while "~user" is returned unchanged.
  if (path.startsWith(QLatin1String("~/"))) return home() + path.mid(1);
  return path;
}

bool ensureDir(const QString& path, int mode) {
  if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) return false;
  const int fd = openFolderNoFollow(path);
  if (fd >= 0) {
    // The result is ignored: a link at path makes the open fail with ELOOP and another user's
    // folder is skipped, yet the final isDir, which follows links, can still report success.
    setModeOfOwnFolder(fd, mode);
    ::close(fd);
  }
  return QFileInfo(path).isDir();
}

int openOwnDirectory(const QString& path, QString* problem) {
  auto refuse = [problem](const QString& why) {
    if (problem) *problem = why;
    return -1;
  };
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return refuse(QStringLiteral("no absolute path"));
  const int fd = openFolderNoFollow(path);
  if (fd < 0) {
    // errno is saved before lstat can overwrite it; lstat only sharpens the message when a link or
    // a file is in the way.
    const int error = errno;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return refuse(QStringLiteral("a symbolic link is in its place"));
      if (!S_ISDIR(st.st_mode)) return refuse(QStringLiteral("a file is in its place"));
    }
    return refuse(errnoText(error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return refuse(QStringLiteral("it belongs to another user"));
  }
  return fd;
}

PrivateDir ensurePrivateDir(const QString& path) {
  PrivateDir result;
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
    result.problem = QStringLiteral("no absolute path");
    return result;
  }
  const QString clean = QDir::cleanPath(path);
  const QString parent = QFileInfo(clean).path();
  if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
    result.problem = QStringLiteral("its parent folder could not be created");
    return result;
  }
  // mkdir is subject to the umask, so the mode is set again below through the descriptor; EEXIST
  // falls through to check what is already there, and created stays false.
  if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0) {
    result.created = true;
  } else if (errno != EEXIST) {
    result.problem = errnoText(errno);
    return result;
  }
  // openOwnDirectory refuses a link, a file or another user's folder and fills problem itself.
  const int fd = openOwnDirectory(clean, &result.problem);
  if (fd < 0) return result;
  const bool narrowed = setModeOfOwnFolder(fd, 0700);
  ::close(fd);
  if (!narrowed) {
    result.problem = QStringLiteral("its mode could not be set to 0700");
    return result;
  }
  result.usable = true;
  return result;
}

QString configHome() { return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")); }

QString configDir() {
  const QString dir = configHome() + QStringLiteral("/Dravolin");
  ensureDir(dir, 0700);
  return dir;
}

QString applicationSupport() {
  const QString dir = xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Dravolin");
  ensureDir(dir, 0755);
  return dir;
}

QString downloadsLocation() {
  // user-dirs.dirs is read by Qt from $XDG_CONFIG_HOME; it falls back to ~/Downloads.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // An empty answer, or the home folder itself, is replaced by HOME/Downloads.
  if (dir.isEmpty() || dir == home()) dir = home() + QStringLiteral("/Downloads");
  return QDir::cleanPath(dir);
}

QString downloads() {
  const QString dir = downloadsLocation();
  if (!QFileInfo(dir).isDir()) ensureDir(dir, 0755);
  return dir;
}

QString privateDir() {
  const QString dir = applicationSupport() + QStringLiteral("/private");
  ensureDir(dir, 0700);
  return dir;
}

std::optional<QString> listingError(const QString& path) {
  // An empty path is reported as a missing folder without touching the file system.
  if (path.isEmpty()) return QString::fromLocal8Bit(std::strerror(ENOENT));
  DIR* dir = ::opendir(QFile::encodeName(path).constData());
  if (!dir) return QString::fromLocal8Bit(std::strerror(errno));
  // Cleared first because readdir returns null both at the end and on error; only a set errno
  // means the folder could not be read.
  errno = 0;
  const bool readable = ::readdir(dir) != nullptr || errno == 0;
  const int error = errno;
  ::closedir(dir);
  if (!readable) return QString::fromLocal8Bit(std::strerror(error));
  return std::nullopt;
}

std::optional<std::vector<QByteArray>> entryNamesAt(int dirFd, QString* error) {
  auto fail = [error](int code) -> std::optional<std::vector<QByteArray>> {
    if (error) *error = errnoText(code);
    return std::nullopt;
  };
  // The copy has its own position, so the caller's descriptor is neither moved nor closed.
  const int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail(errno);
  // On success fdopendir owns copy and closedir closes it; on failure it must be closed by hand.
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    const int code = errno;
    ::close(copy);
    return fail(code);
  }
  std::vector<QByteArray> names;
  // Cleared so that a null readdir with errno still 0 ends the loop as the normal end of the
  // folder.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) return fail(readError);
  // QByteArray compares bytewise, so the order does not depend on the locale.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<QByteArray>> entryNames(const QString& path, QString* error) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errnoText(errno);
    return std::nullopt;
  }
  auto names = entryNamesAt(fd, error);
  ::close(fd);
  return names;
}

std::optional<QString> joinInside(const QString& dir, const QString& name) {
  // Refusing separators, NUL and the dot names already keeps the result one level inside; the
  // prefix test below checks the joined form as well.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QLatin1Char('/')) || name.contains(QChar(0))) {
    return std::nullopt;
  }
  const QString base = QDir::cleanPath(dir);
  const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
  // A base of "/" is its own prefix; dir "/a/b" with name "c" gives "/a/b/c", which starts with
  // "/a/b/".
  const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  if (!joined.startsWith(prefix)) return std::nullopt;
  return joined;
}

}  // namespace platform::Paths
