#pragma once

#include <functional>

namespace platform::Signals {

// Ignores SIGPIPE, so a peer that resets a connection never ends the program.
void ignoreSigpipe();

// Routes SIGTERM, SIGINT and SIGHUP to `onQuit`, called on the main thread through the event loop
// (the handler itself only writes to a pipe). Needs a QCoreApplication.
void installQuitHandler(std::function<void(int signal)> onQuit);

}  // namespace platform::Signals
