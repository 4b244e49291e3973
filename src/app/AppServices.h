#pragma once

namespace model {
class Settings;
}

namespace platform {
class LaunchAtStartupManager;
}

namespace sources {
class DownloadIntake;
}

namespace app {

class MainAppDelegate;
class NetworkMonitor;
class NotificationManager;
class PerformanceManager;
class ThemeManager;
class UpdateManager;

// The application's long-lived services, handed to the views by reference.
struct AppServices {
  MainAppDelegate& delegate;
  NotificationManager& notifications;
  PerformanceManager& performance;
  NetworkMonitor& network;
  sources::DownloadIntake& intake;
  UpdateManager& updates;
  model::Settings& settings;
  platform::LaunchAtStartupManager& launchAtStartup;
  // The theme manager, made on first use (its first use moves an installation to Auto once).
  ThemeManager& (*themeManager)();
};

}  // namespace app
