/*
 * Builds the text and buttons of the main menu's message boxes and carries out its commands by
 * handing them to the update manager, the notification center, the stored defaults and the
 * application object. The alert builders only assemble values. The update-status alert reads the
 * manager's current state, and its answer comes back as a button index, so the order of buttons
 * built here and the index checked in answerUpdateStatus must stay in step.
 */
#include "app/MenuCommands.h"

#include "app/UpdateManager.h"
#include "model/NotificationNames.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>

namespace app::MenuCommands {

MenuAlert aboutAlert() {
  return {QStringLiteral("About Dravolin"),
          QStringLiteral("Dravolin v2.0.0\n\nProfessional download manager for Linux, built for speed, stability, "
                         "and seamless YouTube downloads."),
          {QStringLiteral("OK")}};
}

MenuAlert helpAlert() {
  return {QStringLiteral("Dravolin Help"),
          QStringLiteral("To use Dravolin:\n\n1. Add downloads using the + button\n2. Use the Safari extension for "
                         "YouTube downloads\n3. Monitor progress in the main window\n4. Pause/resume downloads as "
                         "needed"),
          {QStringLiteral("OK")}};
}

MenuAlert updateStatusAlert(const QString& version, const QString& build, const QString& statusText,
                            bool updateAvailable) {
  MenuAlert alert{QStringLiteral("Dravolin Update Status"),
                  QStringLiteral("Current Version: ") + version + QStringLiteral(" (Build ") + build +
                      QStringLiteral(")\n\nStatus: ") + statusText,
                  {QStringLiteral("OK")}};
  // "Update Now" is appended after "OK", so it is button index 1, the index answerUpdateStatus
  // acts on; without an update only index 0 exists.
  if (updateAvailable) alert.buttons << QStringLiteral("Update Now");
  return alert;
}

MenuAlert updateStatusAlert(const UpdateManager& updates) {
  return updateStatusAlert(UpdateManager::currentVersion(), UpdateManager::currentBuild(), updates.statusText(),
                           updates.updateAvailable());
}

void answerUpdateStatus(UpdateManager& updates, int buttonIndex) {
  // Index 0 ("OK"), or any other index, does nothing.
  if (buttonIndex == 1) updates.installUpdate();
}

// The application shell takes every request to quit the application object into its quit path.
void quit() { QCoreApplication::quit(); }

void checkForUpdates(UpdateManager& updates) {
  platform::dlog(QStringLiteral("🔄 User requested manual update check"));
  updates.checkForUpdates();
}

void newDownload() { platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kShowAddDownload)); }

void requestExtensionStatus() {
  // The flag is stored before the notice is posted, so it is already set when any receiver of the
  // notice runs.
  platform::Defaults::standard().setBool(QStringLiteral("ForceShowExtensionStatus"), true);
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kShowSafariExtensionStatus));
}

}  // namespace app::MenuCommands
