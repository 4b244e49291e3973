#pragma once

namespace account {
class AccountServices;
}

namespace model {
class Settings;
}

namespace sources {
class DownloadIntake;
}

namespace app {

class MainAppDelegate;
class NetworkMonitor;
class NotificationManager;
class PerformanceManager;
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
  // The account services when the program has them, otherwise null.
  account::AccountServices* accounts = nullptr;
};

}  // namespace app
