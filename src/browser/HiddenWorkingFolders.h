#pragma once

#include <QString>

class QObject;

// The two hidden working folders ".dravolin_temp": one in the Downloads folder, one in the
// application's data folder, where the Downloads-folder monitor keeps the copies of the bundles
// it takes. Both are private to the user (0700): a folder is used only when it is a real
// directory of ours; a link, a file or another user's folder in its place is left alone and
// logged. Nothing here follows a link when it removes an entry.
namespace browser::HiddenWorkingFolders {

inline constexpr char kFolderName[] = ".dravolin_temp";

// "<Downloads>/.dravolin_temp".
QString tempDownloadsFolderPath();
// "$XDG_DATA_HOME/Dravolin/.dravolin_temp".
QString appSupportTempFolderPath();

// Creates both folders when missing (the launch calls it once); an existing one is checked and
// narrowed to 0700 but not cleared.
void ensureTempDirectories();

// Creates the monitor's folder `folder` when missing, then clears it with cleanupOldTempFiles.
// False when the folder is not usable.
bool createHiddenTempFolder(const QString& folder);

// Removes every entry of `folder` but the resume files (names ending in ".Dravolin", ".tmp",
// ".session" or ".tmp.aria2", exact case): a link as a link, a folder with its contents. The
// first removal that fails ends the clearing. An empty or relative `folder` is refused.
void cleanupOldTempFiles(const QString& folder);

// Removes the bundle copy `path` named `name` from the working folder `folder`; `path` must be
// "<folder>/<name>" with `name` as the file-name sanitizer gives it. A failed removal is tried
// once more 2.0 s later, unless `owner` (when given) is gone by then.
void deleteFromTempFolder(const QString& folder, const QString& path, const QString& name, QObject* owner);

// Removes the bundle copy kept for the download named `fileName`: "<fileName>.download" in the
// application's working folder (the name through the file-name sanitizer).
void deleteCacheFile(const QString& fileName);

}  // namespace browser::HiddenWorkingFolders
