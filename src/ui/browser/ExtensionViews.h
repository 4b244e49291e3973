#pragma once

#include "browser/ExtensionStatus.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {

// The sheet that tells the user whether the program's browser extension is in use, installed but
// not in use, or missing, and sends them to the browser's extension settings. It shows
// "checking" first and runs the check 1.0 s after it is shown (again each time it is shown).
// No browser lets another program open its settings: the main button closes the sheet and asks
// the platform, which answers that it cannot; the answer is only logged.
class ExtensionStatusView : public QWidget {
  Q_OBJECT
 public:
  using Check = std::function<browser::ExtensionStatus()>;
  ExtensionStatusView(Check check, std::function<void()> close, QWidget* parent = nullptr);

  browser::ExtensionStatus status() const { return status_; }
  // Shows `status` (the check's result; also the screenshots' way in).
  void setStatus(browser::ExtensionStatus status);
  // The main button's action; nothing while checking.
  void openExtensionSettings();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildStatusBlock();

  Check check_;
  std::function<void()> close_;
  browser::ExtensionStatus status_ = browser::ExtensionStatus::checking;
  QWidget* statusBlock_ = nullptr;
  QVBoxLayout* statusLayout_ = nullptr;
  QPushButton* mainButton_ = nullptr;
  QPushButton* continueButton_ = nullptr;
};

// The small sheet that offers a second attempt at the browser's extension settings. Its text says
// the extension is on; it does not check.
class ExtensionWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;
  explicit ExtensionWindow(std::function<void()> close, QWidget* parent = nullptr);
  void openExtensionPreferences();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> close_;
};

}  // namespace ui
