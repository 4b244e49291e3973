#pragma once

#include <QString>

// Downloaded files are never run. A file that the desktop's opener could run (a program, a
// script, a launcher) is shown in its folder instead of being opened.
namespace manager::LaunchSafety {

// True for executables, shared libraries, scripts (by type, by a "#!" first line or by name),
// desktop launchers, AppImages, installers and Windows programs, and for any file with an
// executable bit.
bool isLaunchable(const QString& path);

}  // namespace manager::LaunchSafety
