#include "ui/main/MainWindow.h"

#include "app/MainAppDelegate.h"
#include "platform/Log.h"
#include "ui/main/Appearance.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {
namespace {

// The window's backdrop: a dark fill, a little lighter at the top.
class ContentRoot : public QWidget {
 public:
  explicit ContentRoot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("contentRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, SystemColor::windowBackground().lighter(112));
    fill.setColorAt(1, SystemColor::windowBackground().darker(115));
    painter.fillRect(rect(), fill);
  }
};

}  // namespace

MainWindow::MainWindow(manager::DownloadManagerViewModel& viewModel, const app::AppServices& services, QWidget* parent)
    : QMainWindow(parent), viewModel_(viewModel), services_(services) {
  setWindowTitle(QStringLiteral("Dravolin"));
  setObjectName(QStringLiteral("mainWindow"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(1000, 680);
  setCentralWidget(new ContentRoot(this));
  connect(&services_.delegate, &app::MainAppDelegate::showMainWindowRequested, this, &MainWindow::showAndRaise);
}

void MainWindow::showAndRaise() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  platform::dlog(QStringLiteral("🪟 Main window closed; Dravolin keeps running"));
}

}  // namespace ui
