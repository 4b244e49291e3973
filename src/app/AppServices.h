#pragma once

namespace account {
class AccountServices;
class StatisticsDataManager;
}  // namespace account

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
  // The account services when the program has them, otherwise null.
  account::AccountServices* accounts = nullptr;
  // The figures of the About view's statistics tabs (local, merged with the account server's).
  account::StatisticsDataManager* statisticsData = nullptr;
};

}  // namespace app
