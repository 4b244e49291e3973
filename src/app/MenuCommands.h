#pragma once

#include <QString>
#include <QStringList>

namespace app {

class UpdateManager;

// What the main menu's commands say and do, without the window: the menu binds its items to these.
namespace MenuCommands {

// An informational message box: its title line, its text (plain) and its buttons, first the default.
struct MenuAlert {
  QString message;
  QString informativeText;
  QStringList buttons;
};

MenuAlert aboutAlert();
MenuAlert helpAlert();
// "Update Status": the version, the build and the update state; "Update Now" only while an update
// is available.
MenuAlert updateStatusAlert(const QString& version, const QString& build, const QString& statusText,
                            bool updateAvailable);
MenuAlert updateStatusAlert(const UpdateManager& updates);
// The answer to the update-status alert: its second button opens the release page.
void answerUpdateStatus(UpdateManager& updates, int buttonIndex);

// "Quit Dravolin" (Ctrl+Q): the one quit path, the same as a termination signal.
void quit();
// "Check for Updates...": the user's check (logged as asked for from the menu).
void checkForUpdates(UpdateManager& updates);
// "New Download": asks for the add-download sheet ("ShowAddDownload").
void newDownload();
// The extension-status commands: the main window shows the extension's status now, and once more
// when it next appears ("ForceShowExtensionStatus").
void requestExtensionStatus();

}  // namespace MenuCommands
}  // namespace app
