#pragma once

#include "app/AppServices.h"
#include "app/MenuCommands.h"

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace manager {
class DownloadManagerViewModel;
}

namespace ui {

class ContentView;

// The main window's menu bar, built once with the window:
//   Dravolin  About Dravolin, Account... | Check for Updates..., Update Status | Safari Extension Status... (Ctrl+Shift+E)
//             | Hide Dravolin (Ctrl+H) | Quit Dravolin (Ctrl+Q)
//   File      New Download (Ctrl+N)
//   Edit      Copy (Ctrl+C), Paste (Ctrl+V), Select All (Ctrl+A): the window's own editing actions
//   Help      Dravolin Help (Ctrl+?), Safari Extension Help, Open Safari Extensions (Ctrl+Alt+S)
// Every item is one action of the window, so its shortcut works while the menu is closed, and no
// key sequence is bound twice. The About, Help and Update Status message boxes are in-window
// overlays over the content; nothing waits for their answer.
class MainMenu : public QObject {
  Q_OBJECT
 public:
  // The identifier of the browser extension whose settings "Open Safari Extensions" asks for.
  static const QString kExtensionIdentifier;

  MainMenu(QMainWindow& window, ContentView& content, manager::DownloadManagerViewModel& viewModel,
           const app::AppServices& services);

  QMenuBar* menuBar() const;
  // How "Quit Dravolin" ends the program: the application's one quit path (by default a request
  // to quit the application object, which the application shell takes into that path).
  void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

  // The commands behind the items.
  void showAboutPanel();
  void showHelp();
  void checkForUpdates();
  void showUpdateStatus();
  void hide();
  void quit();
  void openSafariExtensionSettings();

  // Shows a message box over the window; `answer` gets the index of the pressed button (Esc and
  // Return answer the first). A box on screen gives way to the newer one.
  void showAlert(const app::MenuCommands::MenuAlert& alert, std::function<void(int)> answer = {});
  // The message box on screen, if any.
  const std::optional<app::MenuCommands::MenuAlert>& shownAlert() const { return alert_; }

 private:
  QAction* addItem(QMenu* menu, const QString& name, const QString& title, const QKeySequence& keys,
                   std::function<void()> run);
  void closeAlert(int button);
  QWidget* makeAlert();

  QMainWindow& window_;
  ContentView& content_;
  manager::DownloadManagerViewModel& viewModel_;
  app::AppServices services_;
  std::function<void()> quit_;
  std::optional<app::MenuCommands::MenuAlert> alert_;
  std::function<void(int)> answer_;
};

}  // namespace ui
