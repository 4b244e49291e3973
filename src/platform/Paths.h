#pragma once

#include <QString>

#include <optional>

namespace platform::Paths {

// The user's home folder (HOME).
QString home();
// "~" and "~/..." become the home folder; anything else is returned unchanged.
QString expandTilde(const QString& path);

// $XDG_CONFIG_HOME/Dravolin, created 0700: the defaults files live here.
QString configDir();
// $XDG_DATA_HOME/Dravolin (~/.local/share/Dravolin), created with mode 0755 whenever asked for.
QString applicationSupport();
// The XDG Downloads folder (user-dirs.dirs, else ~/Downloads), created when missing.
QString downloads();
// A private 0700 folder inside the application folder for secrets and temporary files.
QString privateDir();

// Why the folder at `path` cannot be listed ("Permission denied", "Not a directory", ...), or
// nullopt when it can: the folder is really opened for reading, not judged by its mode bits.
std::optional<QString> listingError(const QString& path);

// Creates `path` (and its parents) and sets its mode. True when it exists as a folder afterwards.
bool ensureDir(const QString& path, int mode);

// Joins a (sanitized) file name to a folder; nullopt when the result would leave the folder.
std::optional<QString> joinInside(const QString& dir, const QString& name);

}  // namespace platform::Paths
