#pragma once

#include "app/AppServices.h"
#include "app/NetworkMonitor.h"

#include <functional>
#include <memory>

namespace sources {
class DownloadIntake;
}

namespace app {

class NotificationManager;
class PerformanceManager;

// Registers the application's services with the download manager. Called once at start-up
// (the program and the headless harness), before the view model is created. `connectivity` is
// where the network monitor learns of the network path: the program passes the system's routes;
// without one the path is moved by hand (tests, the harness).
// `torrentRuns`: torrent downloads run the torrent tool (the program and the harness); without it
// no tool process is ever started and a torrent start fails (the screenshot tool, benchmarks,
// tests of the windows), since the tool's command line turns on DHT and public trackers.
void installServices(std::unique_ptr<ConnectivitySource> connectivity = nullptr, bool torrentRuns = false);

// Registers the browser bridge: the view model then creates and starts the WebSocket server for
// browser extensions. The program always does; the headless harness only when asked, so that its
// runs bind no port. `showMainWindow` brings the main window forward (empty: there is none).
// Call after installServices, before the view model is created.
void installBrowserBridge(std::function<void()> showMainWindow);

// The registered instances (valid after installServices).
NotificationManager& notificationManager();
PerformanceManager& performanceManager();
NetworkMonitor& networkMonitor();
// The intake of new download requests and its add path.
sources::DownloadIntake& downloadIntake();
// The registered services together with the delegate, as the views take them.
AppServices appServices(MainAppDelegate& delegate);

}  // namespace app
