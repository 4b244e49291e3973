#pragma once

#include "sources/DownloadIntake.h"
#include "ui/kit/AnimationSwitch.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace ui {

class QuickDownloadView;
class QuickDownloadWindow;

// Owns the quick-download window, one for the life of the program: a small panel titled "Add
// Download", 480 by 380, that stays above other windows as a tool window and moves by dragging its
// background. Each show puts a new view into it with the view model's pending request; closing
// only takes it off the screen. It never brings the main window forward.
class QuickDownloadWindowController : public QObject, public sources::QuickDownloadPresenter {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Add Download";

  QuickDownloadWindowController(sources::AddDownloadFlow& flow, const kit::AnimationSwitch& performance,
                                QObject* parent = nullptr);
  ~QuickDownloadWindowController() override;

  void showWindow(manager::DownloadManagerViewModel& viewModel, bool activate) override;
  // Takes the window off the screen (the view's close path and the window manager's end here).
  void close();

  QWidget* window() const;
  QuickDownloadView* view() const;
  manager::DownloadManagerViewModel* viewModel() const { return viewModel_; }

 private:
  friend class QuickDownloadWindow;
  void windowWillClose();

  sources::AddDownloadFlow& flow_;
  const kit::AnimationSwitch& performance_;
  std::unique_ptr<QuickDownloadWindow> window_;
  QPointer<QuickDownloadView> view_;
  QPointer<manager::DownloadManagerViewModel> viewModel_;
};

}  // namespace ui
