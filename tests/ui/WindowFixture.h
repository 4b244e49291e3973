#pragma once

#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/DownloadItem.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "ui/kit/Animation.h"
#include "ui/kit/OverlayHost.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The main window as the program builds it, offscreen, in a temporary home, on a manual clock,
// with every animation taking its end value at once.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::kit::setAnimationsSuppressed(true);
    program = std::make_unique<app::Program>();
  }

  void TearDown() override {
    window.reset();
    viewModel.reset();
    program.reset();
    ui::kit::setAnimationsSuppressed(false);
  }

  // Builds the view model and the window (after the test has prepared the home) and shows it.
  ui::MainWindow& open() {
    viewModel = std::make_unique<manager::DownloadManagerViewModel>();
    window = std::make_unique<ui::MainWindow>(*viewModel, program->services());
    window->resize(1000, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
  }

  ui::ContentView& content() { return window->contentView(); }
  ui::kit::OverlayHost& overlays() { return content().overlays(); }
  ui::kit::OverlayLayer* layer(const char* name) { return overlays().layer(QString::fromLatin1(name)); }
  platform::Defaults& defaults() { return platform::Defaults::standard(); }

  // Ten downloads really running: the limit warning belongs to a full list of places.
  void runAtTheLimit() {
    model::DownloadList running;
    for (int i = 0; i < manager::DownloadManagerViewModel::kDownloadLimit; ++i) {
      auto item = std::make_shared<model::DownloadItem>(QStringLiteral("f%1.bin").arg(i), QStringLiteral("http://127.0.0.1:1/f"),
                                                        1000, model::DownloadItem::FileType::other);
      item->setStatus(model::DownloadItem::Status::downloading);
      running.push_back(item);
    }
    viewModel->downloads.set(running);
    viewModel->updatePerformanceState();
  }

  // Clicks the button of that text in an overlay.
  static bool clickButton(QWidget* overlay, const QString& text) {
    for (auto* button : overlay->findChildren<QAbstractButton*>()) {
      if (button->text() == text && button->isVisible()) {
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
      }
    }
    return false;
  }
  // A click on an overlay's backdrop, beside its content.
  static void clickBackdrop(ui::kit::OverlayLayer* overlay) {
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  testsupport::LogCapture log;
  // The program's services; the test builds its own view model and window over them.
  std::unique_ptr<app::Program> program;
  std::unique_ptr<manager::DownloadManagerViewModel> viewModel;
  std::unique_ptr<ui::MainWindow> window;
};
