#pragma once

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
  UpdateManager& updates;
};

}  // namespace app
