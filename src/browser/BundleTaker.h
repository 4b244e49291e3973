#pragma once

#include "browser/DownloadBundleEntry.h"

#include <QString>

#include <sys/types.h>

#include <functional>
#include <map>
#include <utility>

namespace browser {

// The one step by which a browser's download bundle leaves the Downloads folder. Both monitors
// go through it, so a bundle is handed over at most once, by whichever monitor finds it valid
// first. It runs on the main thread, one bundle at a time, in this order:
//   1. the entry test: a real directory (not a link) named "*.download" whose list is a regular
//      file within the cap that parses and, read the calling monitor's way, names a download;
//      then the interception switch, read afresh;
//   2. the monitor's stop step (once the two folders are known to allow the move);
//   3. a rename into the private working folder, under a free name ("a.zip-2.download" when
//      "a.zip.download" is taken there; an entry there is never replaced).
// Nothing in the Downloads folder is ever written or deleted: the rename is the one way a bundle
// leaves it. A rename that fails leaves the bundle where it is.
class BundleTaker {
 public:
  BundleTaker(QString downloadsFolder, QString workingFolder);

  struct Steps {
    // The calling monitor's reading of a checked entry: true when it names a download (the
    // monitor keeps what it read for its hand-over).
    std::function<bool(const DownloadBundleEntry& entry)> read;
    // The monitor's stop step, right before the move.
    std::function<void(const DownloadBundleEntry& entry)> stop;
  };
  enum class Outcome {
    taken,         // moved into the working folder: the caller hands it over now
    notValid,      // the entry test refused it; nothing was touched
    switchedOff,   // interception is switched off; nothing was touched
    alreadyTaken,  // this very bundle was taken before
    notMoved,      // the rename failed; the bundle stays where it is
  };
  struct Result {
    Outcome outcome = Outcome::notValid;
    QString reason;    // why it was not taken
    QString keptPath;  // where the bundle is now (when taken)
  };

  // Takes the entry `name` (one path component) of the Downloads folder.
  Result take(const QString& name, const Steps& steps);

  const QString& downloadsFolder() const { return downloadsFolder_; }
  const QString& workingFolder() const { return workingFolder_; }

 private:
  using Identity = std::pair<dev_t, ino_t>;
  // The two folders, open (closed with the object).
  struct Folders {
    int downloads = -1;
    int working = -1;
    Folders() = default;
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
    ~Folders();
  };
  // Opens both folders and makes sure a rename between them can work (outcome taken when it can).
  Result prepare(Folders& folders);
  Result move(const Folders& folders, const DownloadBundleEntry& entry);
  // Logs `text` for `name` unless it is what was logged for that name last.
  void note(const QString& name, const QString& text);

  QString downloadsFolder_;
  QString workingFolder_;
  std::map<QString, Identity> taken_;  // bundle name → the bundle taken under it
  std::map<QString, QString> noted_;   // bundle name → the last refusal logged for it
};

}  // namespace browser
