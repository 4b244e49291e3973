#pragma once

#include "app/AppServices.h"

#include <QMainWindow>

namespace manager {
class DownloadManagerViewModel;
}

namespace ui {

// The main window: title "Dravolin", never smaller than 660 by 530. Closing it hides it; the
// program keeps running, and a second launch or the URL handler bring it back (showAndRaise).
// Its content, the views of the download manager, goes into contentRoot().
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 660;
  static constexpr int kMinimumHeight = 530;

  MainWindow(manager::DownloadManagerViewModel& viewModel, const app::AppServices& services, QWidget* parent = nullptr);

  manager::DownloadManagerViewModel& viewModel() const { return viewModel_; }
  const app::AppServices& services() const { return services_; }
  // The root of the window's content: a dark backdrop with a vertical layout and no margins.
  QWidget* contentRoot() const { return centralWidget(); }

  // Shows the window again (also from minimized) and brings it to the front.
  void showAndRaise();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  manager::DownloadManagerViewModel& viewModel_;
  app::AppServices services_;
};

}  // namespace ui
