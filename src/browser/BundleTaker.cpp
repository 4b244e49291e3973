/*
 * Moves a browser download bundle out of the Downloads folder into a private working folder, at
 * most once per bundle. take runs checks in a fixed order: the entry test, the caller's read step,
 * the record of bundles already taken, then the interception switch. Only after all of these does
 * prepare open both folders and confirm a rename can work. The caller's stop step then runs, and
 * move renames the bundle under the first free name. taken_ remembers the device and inode taken
 * under each name, and noted_ keeps the last refusal logged per name so repeated scans log it only
 * once.
 */
#include "browser/BundleTaker.h"

#include "platform/FileNames.h"
#include "platform/InterceptionSwitch.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace browser {
namespace {

using platform::dlog;

// move tries n = 1 to 1000, and fails with "no free name" once all of them are in use.
constexpr int kMostNames = 1000;     // "a.zip.download", then "a.zip-2.download" up to "-1000"
// This is a byte limit on the encoded name; candidateName shortens the base until base plus tail
// fits within it.
constexpr qsizetype kNameMax = 255;  // bytes of one path component
// Once noted_ grows past this many names, note empties it and keeps only the name being logged.
constexpr size_t kMostNoted = 256;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// True only when `name` in `dirFd` is itself a directory, with no link followed, carrying the
// given device and inode. move relies on this to confirm that the entry it checked is the one it
// renames.
bool sameEntry(int dirFd, const QByteArray& name, dev_t device, ino_t inode) {
  struct stat st {};
  return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
         st.st_dev == device && st.st_ino == inode;
}

// The name the bundle `name` gets in the working folder on try `n` (1, 2, ...): the sanitized
// name, then "<base>-<n>.download", shortened to fit one path component.
QByteArray candidateName(const QString& name, int n) {
  // The name is assumed to end in ".download" (the entry test ensures this), so its last 9
  // characters are dropped before sanitizing.
  constexpr qsizetype suffix = sizeof kBundleSuffix - 1;
  QString base = platform::FileNames::sanitize(name.chopped(suffix));
  const QString tail = (n == 1 ? QString() : QLatin1Char('-') + QString::number(n)) + QLatin1String(kBundleSuffix);
  QByteArray encoded = QFile::encodeName(base + tail);
  // Only the base is shortened, never the tail, so the number and the suffix survive. For example,
  // a 300-byte base with n = 2 is cut until base plus "-2.download" (11 bytes) is at most 255
  // bytes.
  while (encoded.size() > kNameMax && !base.isEmpty()) {
    // A low surrogate at the end means the last character is a surrogate pair, so both halves are
    // removed together and the name never ends in half a pair.
    base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    encoded = QFile::encodeName(base + tail);
  }
  return encoded;
}

// Renames `from` of `fromFd` to `to` of `toFd` unless `to` exists there (EEXIST then).
int renameNoReplace(int fromFd, const QByteArray& from, int toFd, const QByteArray& to) {
  // Returns 0 on success or the errno value, so callers can compare the result with EEXIST, EXDEV
  // and the like.
  if (::renameat2(fromFd, from.constData(), toFd, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS mean the flag or the call is unsupported, so the fallback below runs; any
  // other error is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the name is checked first (our private folder, so nothing
  // else puts an entry there between the two calls).
  struct stat st {};
  if (::fstatat(toFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromFd, from.constData(), toFd, to.constData()) == 0 ? 0 : errno;
}

}  // namespace

// A descriptor is closed only if prepare opened it, so a Folders left behind by an early failure
// closes just what it holds.
BundleTaker::Folders::~Folders() {
  if (downloads >= 0) ::close(downloads);
  if (working >= 0) ::close(working);
}

BundleTaker::BundleTaker(QString downloadsFolder, QString workingFolder)
    : downloadsFolder_(std::move(downloadsFolder)), workingFolder_(std::move(workingFolder)) {}

BundleTaker::Result BundleTaker::take(const QString& name, const Steps& steps) {
  const auto path = platform::Paths::joinInside(downloadsFolder_, name);
  if (!path) return {Outcome::notValid, QStringLiteral("not an entry of the Downloads folder"), {}};

  const DownloadBundleCheck check = checkDownloadBundle(*path);
  if (!check.entry) {
    // checkDownloadBundle gives this exact text when the entry no longer exists. A vanished bundle
    // is forgotten rather than logged, so a later bundle under the same name logs afresh.
    if (check.error == QLatin1String("nothing at the path")) {
      noted_.erase(name);
    } else {
      note(name, QStringLiteral("🛡️ Leaving ") + name + QStringLiteral(" as it is: ") + check.error);
    }
    return {Outcome::notValid, check.error, {}};
  }
  const DownloadBundleEntry& entry = *check.entry;
  if (!steps.read(entry)) {
    const QString why = QStringLiteral("its list names no download");
    note(name, QStringLiteral("🛡️ Leaving ") + name + QStringLiteral(" as it is: ") + why);
    return {Outcome::notValid, why, {}};
  }
  const auto earlier = taken_.find(name);
  // Comparing device and inode, not only the name, lets a new bundle that reuses an old name be
  // taken again. The same directory found by the other monitor or by the next scan is not taken
  // twice.
  if (earlier != taken_.end() && earlier->second == Identity(entry.device, entry.inode)) {
    return {Outcome::alreadyTaken, QStringLiteral("handed over before"), {}};
  }
  // The switch is read on every call and after the entry test, so switching it off stops takes
  // that are still queued.
  if (!platform::safariInterceptionEnabled()) {
    return {Outcome::switchedOff, QStringLiteral("interception is switched off"), {}};
  }

  // The folders are made ready first, so that the browser's transfer is not stopped for a move
  // that cannot happen.
  Folders folders;
  Result result = prepare(folders);
  // The stop step runs only after prepare succeeds. move can still fail after it, for example when
  // the entry changed or no free name is left.
  if (result.outcome == Outcome::taken) {
    steps.stop(entry);
    result = move(folders, entry);
  }
  if (result.outcome == Outcome::taken) {
    noted_.erase(name);
    // The name is recorded only on success, so a failed move can be retried by a later scan.
    taken_[name] = Identity(entry.device, entry.inode);
    dlog(QStringLiteral("📦 Moved ") + name + QStringLiteral(" into the working folder: ") + result.keptPath);
  } else if (result.outcome == Outcome::notMoved) {
    note(name, QStringLiteral("❌ Failed to move .download file to temp folder: ") + name + QStringLiteral(" (") +
                   result.reason + QStringLiteral("); it stays where it is"));
  }
  return result;
}

BundleTaker::Result BundleTaker::prepare(Folders& folders) {
  auto failed = [](const QString& why) { return Result{Outcome::notMoved, why, {}}; };
  const auto state = platform::Paths::ensurePrivateDir(workingFolder_);
  if (!state.usable) return failed(QStringLiteral("the working folder is not usable: ") + state.problem);
  folders.downloads = ::open(QFile::encodeName(downloadsFolder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folders.downloads < 0) return failed(QStringLiteral("the Downloads folder cannot be opened: ") + errnoText(errno));
  QString problem;
  folders.working = platform::Paths::openOwnDirectory(workingFolder_, &problem);
  if (folders.working < 0) return failed(QStringLiteral("the working folder is not usable: ") + problem);
  struct stat downloadsStat {}, workingStat {};
  if (::fstat(folders.downloads, &downloadsStat) != 0 || ::fstat(folders.working, &workingStat) != 0) {
    return failed(errnoText(errno));
  }
  // rename cannot cross file systems, so a working folder on another device is refused here,
  // before the stop step, rather than by EXDEV after it.
  if (downloadsStat.st_dev != workingStat.st_dev) {
    return failed(QStringLiteral("the working folder is on another file system"));
  }
  // Removing an entry needs write and search permission on the Downloads folder; AT_EACCESS checks
  // these with the effective ids.
  if (::faccessat(folders.downloads, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return failed(QStringLiteral("the Downloads folder cannot be changed: ") + errnoText(errno));
  }
  return {Outcome::taken, {}, {}};
}

BundleTaker::Result BundleTaker::move(const Folders& folders, const DownloadBundleEntry& entry) {
  auto failed = [](const QString& why) { return Result{Outcome::notMoved, why, {}}; };
  const QByteArray from = QFile::encodeName(entry.name);
  // The entry is compared with what checkDownloadBundle saw, so a directory swapped in since then
  // is refused as notValid, which the monitor may retry.
  if (!sameEntry(folders.downloads, from, entry.device, entry.inode)) {
    return {Outcome::notValid, QStringLiteral("it changed after it was checked"), {}};
  }
  for (int n = 1; n <= kMostNames; ++n) {
    const QByteArray to = candidateName(entry.name, n);
    const int error = renameNoReplace(folders.downloads, from, folders.working, to);
    // ENOTEMPTY also means the target name is occupied (by a non-empty directory), so both errors
    // move on to the next n.
    if (error == EEXIST || error == ENOTEMPTY) continue;
    if (error == EXDEV) return failed(QStringLiteral("the working folder is on another file system"));
    if (error != 0) return failed(errnoText(error));
    // This is checked again after the rename because the entry could have been replaced between
    // the first sameEntry call and the rename itself.
    if (!sameEntry(folders.working, to, entry.device, entry.inode)) {
      // Something else took the bundle's place between the check and the rename: it goes back.
      const int back = renameNoReplace(folders.working, to, folders.downloads, from);
      return failed(QStringLiteral("it changed during the move") +
                    (back == 0 ? QString() : QStringLiteral("; the entry stays in the working folder as ") +
                                                 QFile::decodeName(to)));
    }
    // On the second try, for example, keptPath is "<working folder>/a.zip-2.download".
    return {Outcome::taken, {}, workingFolder_ + QLatin1Char('/') + QFile::decodeName(to)};
  }
  return failed(QStringLiteral("no free name in the working folder"));
}

void BundleTaker::note(const QString& name, const QString& text) {
  // operator[] inserts an empty entry for a new name, so the size test below already counts it.
  auto& last = noted_[name];
  if (last == text) return;
  // With 257 names after the insertion, the map is emptied and refilled with this name alone,
  // which bounds its size while names keep changing.
  if (noted_.size() > kMostNoted) {
    noted_.clear();
    noted_[name] = text;
  } else {
    last = text;
  }
  dlog(text);
}

}  // namespace browser
