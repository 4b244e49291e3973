#pragma once

#include <QString>

namespace app {

class UpdateManager;

// What the launch sequence asks of parts of the program that live elsewhere: the sign-in
// library, the device identity, the main menu, process clean-up, the hidden working folders and
// the update check. Each call has a plain form here; the parts that own them override it.
class LaunchServices {
 public:
  // The update manager whose background check the launch schedules (none: no check).
  explicit LaunchServices(UpdateManager* updates = nullptr) : updates_(updates) {}
  virtual ~LaunchServices() = default;

  // Configures the sign-in library before the first URL can reach it.
  virtual void configureSignIn();
  // Returns the device identifier, creating and storing one ("device_uuid") when there is none.
  virtual QString ensureUUIDConsistency();
  // Installs the main menu. Menus belong to windows here: the main window builds its menu bar
  // as it is created, right after the launch, so nothing is left to do at this step.
  virtual void setupMainMenu();
  // Sets up the process clean-up service (the program object owns it).
  virtual void createProcessCleanupManager();
  // Creates the two hidden working folders ".dravolin_temp" (Downloads, application folder).
  virtual void ensureTempDirectories();
  // Creates the update manager and schedules its first background check.
  virtual void scheduleBackgroundUpdateCheck();

 private:
  UpdateManager* updates_;
};

}  // namespace app
