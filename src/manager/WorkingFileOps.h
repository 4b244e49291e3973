#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Small file-system steps shared by the working-file clean-ups. They never follow a symbolic
// link into a folder and never remove a folder with its contents: a path names one entry, and a
// folder is removed only when it is empty.
namespace manager::WorkingFileOps {

// A name that can stand as one path component: not empty, not "." or "..", no "/" and no NUL.
bool isPlainName(const QString& name);

// Something (a file, a folder, a link, even a dangling one) is at the path; links are not followed.
bool entryExists(const QString& path);
// A folder itself, not a symbolic link to one.
bool isRealDirectory(const QString& path);
// A regular file (a link to one counts) and its size.
std::optional<qint64> regularFileSize(const QString& path, QString* error = nullptr);

// Removes the one entry at the path: a file or a link is unlinked, a folder only when it is empty.
bool removeEntry(const QString& path, QString* error);

// The names in a folder (hidden ones included, "." and ".." left out), sorted; nullopt with the
// reason when the folder cannot be listed.
std::optional<QStringList> listEntries(const QString& folder, QString* error);

// Creates the folder and its missing parents; every folder created gets `mode`.
bool makeDirectories(const QString& path, int mode, QString* error);

}  // namespace manager::WorkingFileOps
