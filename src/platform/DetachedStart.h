#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace platform {

// Starts a program that is not ours to stop: in a session of its own (setsid), not a child of
// this process (double fork), its standard input, output and error on /dev/null, no descriptor of
// ours left open, default signal handling, no parent-death signal, and not recorded in the child
// registry. The program is run directly (no shell) with `arguments`. The one use is the
// native-messaging host starting the program itself: ending the host, or its whole process group,
// must never end the instance it started.
//
// Returns the started program's process id, or nothing when it could not be started.
std::optional<pid_t> startDetached(const QString& program, const QStringList& arguments = {});

}  // namespace platform
