/*
 * Runs the entry test on a path. The name must end in ".download", and the entry must be a real
 * directory opened without following links. Its Info.plist, or failing that Contents/Info.plist,
 * must parse to a dictionary. The resulting DownloadBundleEntry then gives each monitor its own
 * reading of that list.
 */
#include "browser/DownloadBundleEntry.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace browser {
namespace {

constexpr char kListName[] = "Info.plist";

DownloadBundleCheck refused(const QString& why) { return {std::nullopt, why}; }

// A descriptor closed with its owner.
struct Descriptor {
  int fd = -1;
  // Closing in the destructor covers every early return in checkDownloadBundle.
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

QString DownloadBundleEntry::baseName() const { return name.chopped(sizeof kBundleSuffix - 1); }

std::optional<DownloadsFolderDownloadInfo> DownloadBundleEntry::folderMonitorReading() const {
  return extractDownloadInfo(list, baseName());
}

std::optional<manager::DownloadInfo> DownloadBundleEntry::bundleMonitorReading(const QDateTime& now) const {
  // The bundle monitor accepts only a top-level list; a list read from Contents gives it nothing.
  if (!listAtTop) return std::nullopt;
  return parseInfoPlist(list, path, now);
}

DownloadBundleCheck checkDownloadBundle(const QString& pathIn) {
  if (pathIn.isEmpty()) return refused(QStringLiteral("no path"));
  const QString path = QDir::cleanPath(pathIn);
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // A name that is exactly ".download" is refused, since it would leave an empty base name.
  if (!name.endsWith(QLatin1String(kBundleSuffix)) || name.size() <= qsizetype(sizeof kBundleSuffix - 1)) {
    return refused(QStringLiteral("the name does not end in .download"));
  }

  Descriptor folder;
  // O_NOFOLLOW makes opening a symbolic link fail, and O_NONBLOCK keeps the open from waiting on a
  // special file.
  folder.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (folder.fd < 0) {
    const int error = errno;
    struct stat st {};
    // lstat runs only to name the reason for the failed open, so a link and a non-directory each
    // get their own message.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return refused(QStringLiteral("a symbolic link, not a real directory"));
      if (!S_ISDIR(st.st_mode)) return refused(QStringLiteral("not a real directory"));
    }
    // BundleTaker::take matches this exact text to forget a vanished bundle.
    if (error == ENOENT) return refused(QStringLiteral("nothing at the path"));
    return refused(QStringLiteral("cannot be opened: ") + QString::fromLocal8Bit(std::strerror(error)));
  }

  bool atTop = true;
  auto read = platform::PropertyList::readFileAt(folder.fd, QByteArray(kListName));
  // Only a missing top-level list falls back to Contents; a top-level list that fails in any other
  // way is refused.
  if (read.failure == platform::PropertyList::Failure::Missing) {
    atTop = false;
    Descriptor contents;
    contents.fd = ::openat(folder.fd, "Contents", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (contents.fd < 0) {
      if (errno == ENOENT) return refused(QStringLiteral("no Info.plist"));
      return refused(QStringLiteral("Contents is not a real directory"));
    }
    read = platform::PropertyList::readFileAt(contents.fd, QByteArray(kListName));
    if (read.failure == platform::PropertyList::Failure::Missing) return refused(QStringLiteral("no Info.plist"));
  }
  if (!read.ok()) return refused(QStringLiteral("Info.plist: ") + read.error);
  if (read.value.typeId() != QMetaType::QVariantMap) return refused(QStringLiteral("Info.plist is not a dictionary"));
  return {DownloadBundleEntry{path, name, read.value.toMap(), atTop}, QString()};
}

}  // namespace browser
