#pragma once

#include "ui/account/AccountControls.h"

#include <optional>

namespace account {
class AuthenticationManager;
}

class QStackedLayout;

namespace ui {

// The password-reset sheet: the e-mail field and "Send Reset Email", then the confirmation once the
// server has taken the request. Made afresh for each opening, with an empty form; "Close" (or Esc)
// calls `onClose`. A request still running when the sheet closes ends without a visible effect.
class ForgotPasswordView : public SheetPanel {
  Q_OBJECT
 public:
  ForgotPasswordView(::account::AuthenticationManager* auth, const kit::AnimationSwitch& performance,
                     std::function<void()> onClose, QWidget* parent = nullptr);

  const QString& email() const { return email_; }
  bool isEmailSent() const { return isEmailSent_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }

  void sendResetEmail();
  // For the screenshot tool: the state a request would leave.
  void showState(const QString& email, bool loading, const std::optional<QString>& error, bool sent);

 private:
  void refresh();

  ::account::AuthenticationManager* auth_;
  std::function<void()> onClose_;
  QString email_;
  bool isEmailSent_ = false;
  bool isLoading_ = false;
  std::optional<QString> errorMessage_;

  QWidget* form_ = nullptr;
  QWidget* confirmation_ = nullptr;
  QLineEdit* field_ = nullptr;
  GradientButton* send_ = nullptr;
  MessageRow* error_ = nullptr;
};

}  // namespace ui
