#pragma once

#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/LaunchServices.h"
#include "app/MainAppDelegate.h"
#include "app/PerformanceManager.h"
#include "app/ServiceSetup.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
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
    app::installServices();
  }

  void TearDown() override {
    window.reset();
    viewModel.reset();
    delegate.reset();
    manager::ManagerServices::shared().reset();
    ui::kit::setAnimationsSuppressed(false);
  }

  // Builds the view model and the window (after the test has prepared the home) and shows it.
  ui::MainWindow& open() {
    delegate = std::make_unique<app::MainAppDelegate>(launchServices);
    viewModel = std::make_unique<manager::DownloadManagerViewModel>();
    window = std::make_unique<ui::MainWindow>(*viewModel, app::appServices(*delegate));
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
  app::LaunchServices launchServices;
  std::unique_ptr<app::MainAppDelegate> delegate;
  std::unique_ptr<manager::DownloadManagerViewModel> viewModel;
  std::unique_ptr<ui::MainWindow> window;
};
