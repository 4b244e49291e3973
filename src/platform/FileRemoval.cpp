/*
 * Removes one entry by recursing over folder descriptors rather than paths. removeAt lstats a name
 * relative to its folder's descriptor and unlinks anything that is not a folder. A folder is
 * opened without following links and checked against that stat. All its names are read first, each
 * is removed through the folder's own descriptor, and then the emptied folder goes. The two public
 * entry points check their input and start at depth 0.
 */
#include "platform/FileRemoval.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::FileRemoval {
namespace {

// Folders nested deeper than this are not emptied (each level holds one descriptor open).
constexpr int kMaxDepth = 64;

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

bool failErrno(QString* error, int code) { return fail(error, QString::fromLocal8Bit(std::strerror(code))); }

bool removeAt(int dirFd, const char* name, int depth, QString* error) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failErrno(error, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirFd, name, 0) != 0) return failErrno(error, errno);
    return true;
  }
  // The top entry is depth 0, so one folder at depth 64 fails the whole removal.
  if (depth >= kMaxDepth) return fail(error, QStringLiteral("folders nested too deeply"));
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failErrno(error, errno);
  struct stat opened {};
  // The device and inode must match the earlier fstatat, so a folder swapped in between the stat
  // and the open is not emptied.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(fd);
    return fail(error, QStringLiteral("the folder changed while it was removed"));
  }
  DIR* dir = ::fdopendir(fd);  // owns fd from here on
  if (!dir) {
    const int code = errno;
    ::close(fd);
    return failErrno(error, code);
  }
  // Names are collected before anything is removed, because readdir's results are unspecified for
  // entries removed during the walk.
  std::vector<QByteArray> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  // readdir returns null both at the end and on error; errno, cleared before the loop, tells the
  // two apart.
  bool ok = errno == 0 || failErrno(error, errno);
  for (const QByteArray& child : names) {
    if (!ok) break;
    // The first failure stops the loop, and its reason stays in error.
    ok = removeAt(::dirfd(dir), child.constData(), depth + 1, error);
  }
  ::closedir(dir);
  if (!ok) return false;
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) return failErrno(error, errno);
  return true;
}

}  // namespace

bool removeEntry(const QString& path, QString* error) {
  if (path.isEmpty()) return fail(error, QStringLiteral("no path"));
  return removeAt(AT_FDCWD, QFile::encodeName(path).constData(), 0, error);
}

bool removeEntryAt(int dirFd, const QByteArray& name, QString* error) {
  // Rejects anything that names this folder, its parent, or more than one path component.
  if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return fail(error, QStringLiteral("not a name"));
  return removeAt(dirFd, name.constData(), 0, error);
}

}  // namespace platform::FileRemoval
