#pragma once

#include "app/AppServices.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace manager {
class DownloadListModel;
class DownloadManagerViewModel;
}  // namespace manager

namespace ui {

class ContentView;
class MainMenu;
class UpdateWindows;

// The main window: title "Dravolin", its content never smaller than 660 by 530. Closing it hides
// it; the program keeps running, and a second launch or the URL handler bring it back
// (showAndRaise). Its content is the root view (ContentView), under the menu bar (MainMenu).
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 660;
  static constexpr int kMinimumHeight = 530;
  // The size a new window opens at.
  static constexpr int kDefaultWidth = 1000;
  static constexpr int kDefaultHeight = 680;

  MainWindow(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
             const app::AppServices& services, QWidget* parent = nullptr);
  // A window over a list model of its own (tools and tests).
  MainWindow(manager::DownloadManagerViewModel& viewModel, const app::AppServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  manager::DownloadManagerViewModel& viewModel() const { return viewModel_; }
  manager::DownloadListModel& listModel() const { return listModel_; }
  const app::AppServices& services() const { return services_; }
  ContentView& contentView() const { return *content_; }
  // The menu bar and its commands.
  MainMenu& mainMenu() const { return *menu_; }
  // The update check's windows over the content.
  UpdateWindows& updateWindows() const { return *updates_; }
  QWidget* contentRoot() const { return centralWidget(); }
  // The window's editing actions, which the main menu's Edit menu holds as well.
  QAction* pasteAction() const;
  // The application's quit path, for the views that end the program.
  void setQuitAction(std::function<void()> quit);
  // The user's update check, which the About sheet's "Check for Updates" runs.
  void setCheckForUpdatesAction(std::function<void()> check);

  // Shows the window again (also from minimized) and brings it to the front.
  void showAndRaise();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MainWindow(manager::DownloadManagerViewModel& viewModel, std::unique_ptr<manager::DownloadListModel> ownModel,
             const app::AppServices& services, QWidget* parent);

  manager::DownloadManagerViewModel& viewModel_;
  std::unique_ptr<manager::DownloadListModel> ownListModel_;
  manager::DownloadListModel& listModel_;
  app::AppServices services_;
  ContentView* content_;
  MainMenu* menu_;
  UpdateWindows* updates_;
};

}  // namespace ui
