/*
 * The main window: it holds the download list model (one passed in, or one it owns), and the
 * ContentView is its central widget. The MainMenu and UpdateWindows are built after the content,
 * because both register overlays on the content's overlay host. Closing the window only hides it.
 * The delegate's showMainWindowRequested signal brings the window back through showAndRaise.
 */
#include "ui/main/MainWindow.h"

#include "app/MainAppDelegate.h"
#include "manager/DownloadListModel.h"
#include "platform/Log.h"
#include "ui/main/ContentView.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/MainMenu.h"
#include "ui/main/SidebarView.h"
#include "ui/main/UpdateWindows.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace ui {
namespace {
// Above the menu's message boxes (z 30).
constexpr int kUpdateWindowsZ = 31;
}  // namespace

MainWindow::MainWindow(manager::DownloadManagerViewModel& viewModel, const app::AppServices& services, QWidget* parent)
    : MainWindow(viewModel, std::make_unique<manager::DownloadListModel>(viewModel), services, parent) {}

// The delegated constructor binds `listModel_` to the model before this body moves it into
// `ownListModel_`; the unique_ptr keeps it alive in between.
MainWindow::MainWindow(manager::DownloadManagerViewModel& viewModel, std::unique_ptr<manager::DownloadListModel> ownModel,
                       const app::AppServices& services, QWidget* parent)
    : MainWindow(viewModel, *ownModel, services, parent) {
  ownListModel_ = std::move(ownModel);
}

MainWindow::~MainWindow() {
  // The views go before a list model of the window's own.
  delete takeCentralWidget();
}

MainWindow::MainWindow(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
                       const app::AppServices& services, QWidget* parent)
    : QMainWindow(parent), viewModel_(viewModel), listModel_(listModel), services_(services) {
  setWindowTitle(QStringLiteral("Dravolin"));
  setObjectName(QStringLiteral("mainWindow"));
  resize(kDefaultWidth, kDefaultHeight);
  // The content must exist before the menu and update windows, since both take its overlay host.
  content_ = new ContentView(viewModel_, listModel_, services_, this);
  setCentralWidget(content_);
  menu_ = new MainMenu(*this, *content_, viewModel_, services_);
  updates_ = new UpdateWindows(services_.updates, content_->overlays(), kUpdateWindowsZ, this);
  // The content keeps its least height under the menu bar.
  setMinimumSize(kMinimumWidth, kMinimumHeight + menuBar()->sizeHint().height());
  connect(&services_.delegate, &app::MainAppDelegate::showMainWindowRequested, this, &MainWindow::showAndRaise);
}

QAction* MainWindow::pasteAction() const { return content_->pasteAction(); }

// The same quit path is copied to the content and moved into the menu, so both end the program the
// same way.
void MainWindow::setQuitAction(std::function<void()> quit) {
  content_->setQuitAction(quit);
  menu_->setQuitAction(std::move(quit));
}

void MainWindow::setCheckForUpdatesAction(std::function<void()> check) {
  content_->downloadManagerWindow().sidebar()->setCheckForUpdatesAction(std::move(check));
}

void MainWindow::showAndRaise() {
  // Only the minimised bit is cleared, so a maximised or full-screen window comes back in that
  // state.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window from closing; it is hidden instead and can be shown again.
  event->ignore();
  hide();
  platform::dlog(QStringLiteral("🪟 Main window closed; Dravolin keeps running"));
}

}  // namespace ui
