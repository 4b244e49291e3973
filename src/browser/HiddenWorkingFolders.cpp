/*
 * Creates the hidden working folders as private directories, clears old entries from them while
 * keeping resume files, and deletes single bundle copies. Each removal first opens the folder as a
 * directory descriptor through `OpenFolder`. It then removes the entry by name relative to that
 * descriptor, so the name is looked up inside the opened folder rather than through the whole path
 * again. A folder that cannot be opened that way is reported in the log and left alone. Failures
 * are only logged; apart from the bool of `createHiddenTempFolder`, nothing is returned to the
 * caller.
 */
#include "browser/HiddenWorkingFolders.h"

#include "browser/DownloadBundle.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/FileRemoval.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace browser::HiddenWorkingFolders {
namespace {

using platform::dlog;

// The working folder opened as a real directory of ours; closed with the object.
class OpenFolder {
 public:
  // `openOwnDirectory` writes its reason into `problem_`, which is declared before `fd_` and so
  // already exists when this initializer runs.
  explicit OpenFolder(const QString& path) : fd_(platform::Paths::openOwnDirectory(path, &problem_)) {}
  ~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const QString& problem() const { return problem_; }

  // The names of its entries in byte order, or nullopt with the reason in `error`.
  std::optional<std::vector<QByteArray>> names(QString* error) const {
    // `fdopendir` takes ownership of the descriptor it gets and `closedir` closes it, so it works
    // on a copy and `fd_` stays open for `has` and the removals.
    const int copy = ::dup(fd_);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
      // When `fdopendir` fails, the copy belongs to no DIR and has to be closed here.
      if (copy >= 0) ::close(copy);
      *error = QString::fromLocal8Bit(std::strerror(errno));
      return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<QByteArray> names;
    // `readdir` returns null both at the end and on an error; only an errno that is still zero
    // after the loop means the listing is complete.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
      *error = QString::fromLocal8Bit(std::strerror(readError));
      return std::nullopt;
    }
    // Sorting gives a fixed byte order, so the clearing removes entries in the same order on every
    // run.
    std::sort(names.begin(), names.end());
    return names;
  }

  bool has(const QByteArray& name) const {
    struct stat st {};
    // `AT_SYMLINK_NOFOLLOW` counts a link as present even when its target is missing.
    return ::fstatat(fd_, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

 private:
  QString problem_;
  int fd_;
};

bool isResumeFile(const QString& name) {
  // The match is case-sensitive, so "a.TMP" is not kept. "x.tmp.aria2" is kept through
  // ".tmp.aria2", since it does not end in ".tmp".
  for (const char* suffix : {".Dravolin", ".tmp", ".session", ".tmp.aria2"}) {
    if (name.endsWith(QLatin1String(suffix))) return true;
  }
  return false;
}

// Removes the entry `name` of the working folder `folder`.
bool removeFrom(const QString& folder, const QString& name, QString* error) {
  // The folder is opened again on each call, so the delayed retry works from a fresh descriptor.
  OpenFolder open(folder);
  if (!open.ok()) {
    *error = open.problem();
    return false;
  }
  return platform::FileRemoval::removeEntryAt(open.fd(), QFile::encodeName(name), error);
}

}  // namespace

QString tempDownloadsFolderPath() {
  return platform::Paths::downloads() + QLatin1Char('/') + QLatin1String(kFolderName);
}

QString appSupportTempFolderPath() {
  return platform::Paths::applicationSupport() + QLatin1Char('/') + QLatin1String(kFolderName);
}

void ensureTempDirectories() {
  const struct {
    QString path;
    const char* which;
  } folders[] = {{tempDownloadsFolderPath(), "old"}, {appSupportTempFolderPath(), "new"}};
  for (const auto& folder : folders) {
    const auto state = platform::Paths::ensurePrivateDir(folder.path);
    if (state.usable) {
      dlog((state.created ? QStringLiteral("✅ Created .dravolin_temp directory: ")
                          : QStringLiteral("✅ .dravolin_temp directory exists: ")) +
           folder.path);
    } else {
      dlog(QStringLiteral("❌ Failed to create ") + QLatin1String(folder.which) +
           QStringLiteral(" .dravolin_temp directory: ") + folder.path + QStringLiteral(" (") + state.problem +
           QStringLiteral(")"));
    }
  }
}

bool createHiddenTempFolder(const QString& folder) {
  const auto state = platform::Paths::ensurePrivateDir(folder);
  if (!state.usable) {
    dlog(QStringLiteral("❌ Failed to create hidden temp folder: ") + folder + QStringLiteral(" (") + state.problem +
         QStringLiteral(")"));
    return false;
  }
  dlog((state.created ? QStringLiteral("📁 Created hidden temp folder: ") : QStringLiteral("📁 Hidden temp folder exists: ")) +
       folder);
  // Clearing runs only once the folder is known to be usable; a failed clear still returns true.
  cleanupOldTempFiles(folder);
  return true;
}

void cleanupOldTempFiles(const QString& folder) {
  OpenFolder open(folder);
  if (!open.ok()) {
    dlog(QStringLiteral("⚠️ Error cleaning temp folder: ") + folder + QStringLiteral(" (") + open.problem() +
         QStringLiteral(")"));
    return;
  }
  QString error;
  const auto names = open.names(&error);
  if (!names) {
    dlog(QStringLiteral("⚠️ Error cleaning temp folder: ") + error);
    return;
  }
  for (const QByteArray& raw : *names) {
    const QString name = QFile::decodeName(raw);
    if (isResumeFile(name)) {
      dlog(QStringLiteral("🛡️ Keeping resume file: ") + name);
      continue;
    }
    // The raw bytes are passed rather than the decoded name, so an entry whose name does not
    // decode cleanly is still removed. The first failure leaves the remaining entries in place.
    if (!platform::FileRemoval::removeEntryAt(open.fd(), raw, &error)) {
      dlog(QStringLiteral("⚠️ Error cleaning temp folder: ") + error);
      return;
    }
    dlog(QStringLiteral("🗑️ Removed old temp file: ") + name);
  }
}

void deleteFromTempFolder(const QString& folder, const QString& path, const QString& name, QObject* owner) {
  const QString safe = platform::FileNames::sanitize(name);
  const auto expected = platform::Paths::joinInside(folder, safe);
  // The cleaned `path` must equal the folder entry built from the sanitized name; a path anywhere
  // else, or one naming a different entry, is refused without touching anything.
  if (!expected || QDir::cleanPath(path) != *expected) {
    dlog(QStringLiteral("🗑️ ❌ Not deleting ") + path + QStringLiteral(": not an entry of the temp folder"));
    return;
  }
  QString error;
  if (removeFrom(folder, safe, &error)) {
    dlog(QStringLiteral("🗑️ Deleted from temp folder: ") + safe);
    return;
  }
  dlog(QStringLiteral("🗑️ ❌ Failed to delete file from temp folder: ") + safe + QStringLiteral(" - ") + error);
  // `folder` and `safe` are copied into the callback because it runs 2.0 s later. There is only
  // one retry, and its failure is just logged.
  platform::Dispatch::asyncAfter(2.0, owner, [folder, safe] {
    QString again;
    if (removeFrom(folder, safe, &again)) {
      dlog(QStringLiteral("🗑️ Deleted from temp folder on retry: ") + safe);
    } else {
      dlog(QStringLiteral("🗑️ ❌ Retry failed to delete file from temp folder: ") + safe + QStringLiteral(" - ") + again);
    }
  });
}

void deleteCacheFile(const QString& fileName) {
  const QString folder = appSupportTempFolderPath();
  const QString name = platform::FileNames::sanitize(fileName) + QLatin1String(kBundleSuffix);
  OpenFolder open(folder);
  const QByteArray raw = QFile::encodeName(name);
  // A folder that cannot be opened, a name that `joinInside` refuses, and an absent entry all end
  // in the same "not found" log, and nothing is removed.
  if (!open.ok() || !platform::Paths::joinInside(folder, name) || !open.has(raw)) {
    dlog(QStringLiteral("🗑️ Cache file not found for deletion: ") + fileName);
    return;
  }
  QString error;
  if (platform::FileRemoval::removeEntryAt(open.fd(), raw, &error)) {
    dlog(QStringLiteral("🗑️ Deleted cache file: ") + name);
  } else {
    dlog(QStringLiteral("🗑️ ❌ Failed to delete cache file ") + name + QStringLiteral(": ") + error);
  }
}

}  // namespace browser::HiddenWorkingFolders
