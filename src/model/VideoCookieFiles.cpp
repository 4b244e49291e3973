/*
 * Creates and deletes the cookie files of video downloads in a private folder. write makes a
 * uniquely named file by writing a temporary beside it and renaming it into place; remove deletes
 * a path only after checking its name pattern, its folder and that it is a plain file, not a link;
 * removeFor applies remove to a record's cookie path.
 */
#include "model/VideoCookieFiles.h"

#include "model/DownloadItem.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {
namespace {

const QString kPrefix = QStringLiteral("Dravolin_YouTube_Cookies_");
const QString kSuffix = QStringLiteral(".txt");

// Writes all of `bytes` to a fresh 0600 file, flushes it and renames it into place.
bool writePrivateFile(const QString& path, const QByteArray& bytes) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temp = target + ".tmp";
  // O_EXCL fails when the temporary already exists, and O_NOFOLLOW refuses a symbolic link there;
  // the 0600 mode can only be narrowed by the umask.
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= n;
  }
  ok = ok && ::fsync(fd) == 0;
  // close runs even after a failure so the descriptor is always released; fsync before rename
  // means the name only appears once the bytes are on disk.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.constData(), target.constData()) == 0;
  if (!ok) ::unlink(temp.constData());
  return ok;
}

}  // namespace

QString VideoCookieFiles::folder() {
  const QString dir = platform::Paths::privateDir() + QStringLiteral("/cookies");
  platform::Paths::ensureDir(dir, 0700);
  return dir;
}

QString VideoCookieFiles::write(const QByteArray& content) {
  const QString name = kPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + kSuffix;
  const QString path = folder() + QLatin1Char('/') + name;
  if (!writePrivateFile(path, content)) {
    platform::dlog(QStringLiteral("❌ Failed to save cookies file: ") + name);
    return {};
  }
  return path;
}

bool VideoCookieFiles::remove(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  const QString name = info.fileName();
  if (!name.startsWith(kPrefix) || !name.endsWith(kSuffix)) return false;
  // Cleaned absolute paths are compared, so a path through ".." into the folder still matches and
  // a file in a subfolder does not.
  if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(folder())) return false;
  // isFile follows links, so the symbolic-link check must come first.
  if (info.isSymLink() || !info.isFile()) return false;
  return QFile::remove(path);
}

void VideoCookieFiles::removeFor(const DownloadItem& item) {
  if (!item.cookiesPath() || item.cookiesPath()->isEmpty()) return;
  if (remove(*item.cookiesPath())) platform::dlog(QStringLiteral("🍪 Removed cookies file of ") + item.fileName());
}

}  // namespace model
