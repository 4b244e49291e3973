#pragma once

#include <QByteArray>
#include <QString>

// Removal of one entry that never reaches through a symbolic link: a link is removed as a link
// (its target stays), a file is unlinked, and a folder is emptied entry by entry through
// descriptors opened without following links, then removed.
namespace platform::FileRemoval {

// Removes the entry at `path`. False with the reason in `error` (when given) otherwise.
bool removeEntry(const QString& path, QString* error = nullptr);
// Removes the entry `name` (one path component) of the folder open at `dirFd`.
bool removeEntryAt(int dirFd, const QByteArray& name, QString* error = nullptr);

}  // namespace platform::FileRemoval
