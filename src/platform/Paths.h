#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform::Paths {

// The user's home folder (HOME).
QString home();
// "~" and "~/..." become the home folder; anything else is returned unchanged.
QString expandTilde(const QString& path);

// $XDG_CONFIG_HOME (~/.config when unset or relative); nothing is created.
QString configHome();
// $XDG_CONFIG_HOME/Dravolin, created 0700: the defaults files live here.
QString configDir();
// $XDG_DATA_HOME/Dravolin (~/.local/share/Dravolin), created with mode 0755 whenever asked for.
QString applicationSupport();
// The XDG Downloads folder (user-dirs.dirs, else ~/Downloads), created when missing.
QString downloads();
// Where that folder is, whether or not it exists (nothing is created).
QString downloadsLocation();
// A private 0700 folder inside the application folder for secrets and temporary files.
QString privateDir();

// Why the folder at `path` cannot be listed ("Permission denied", "Not a directory", ...), or
// nullopt when it can: the folder is really opened for reading, not judged by its mode bits.
std::optional<QString> listingError(const QString& path);

// Creates `path` (and its parents) and sets its mode. True when it exists as a folder afterwards.
// The mode is set only on the folder itself when it is ours: never through a symbolic link at
// `path` (a link to a folder counts as existing and keeps its target's mode), never on another
// user's folder.
bool ensureDir(const QString& path, int mode);

// A folder only we may use (a working folder): created with mode 0700 (its parents as needed),
// or, when something is already at `path`, used only when it is a real directory of ours, whose
// mode is then narrowed to 0700 through a descriptor that did not follow a link. A symbolic link,
// a file or another user's folder in its place is left alone. An empty or relative path is
// refused (never the current folder).
struct PrivateDir {
  bool usable = false;
  bool created = false;
  QString problem;  // why it is not usable
};
PrivateDir ensurePrivateDir(const QString& path);

// Opens the real directory of ours at `path` (O_DIRECTORY, not following a link at `path`) and
// returns its descriptor (the caller closes it), or -1 with the reason in `problem`. An empty or
// relative path is refused.
int openOwnDirectory(const QString& path, QString* problem);

// The names of the entries of the folder open at `dirFd` ("." and ".." left out), in byte order,
// or nullopt with the reason in `error`. The descriptor is neither moved nor closed.
std::optional<std::vector<QByteArray>> entryNamesAt(int dirFd, QString* error = nullptr);
// The same for the folder at `path`.
std::optional<std::vector<QByteArray>> entryNames(const QString& path, QString* error = nullptr);

// Joins a (sanitized) file name to a folder; nullopt when the result would leave the folder.
std::optional<QString> joinInside(const QString& dir, const QString& name);

}  // namespace platform::Paths
