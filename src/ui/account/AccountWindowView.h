#pragma once

#include "ui/account/AccountTab.h"
#include "ui/account/AuthenticationTab.h"
#include "ui/kit/CardFrame.h"

#include <QPointer>

#include <functional>

class QBoxLayout;
class QScrollArea;

namespace account {
class AuthenticationManager;
}

namespace ui {

class AccountTab;
class CardSheet;
class ForgotPasswordView;

// The account window: a card 450 wide with a close row, the title and a content area of 450 by
// 450 (its 16/12 padding included) that scrolls. While nobody is signed in the content area holds
// the sign-in and registration forms, otherwise the account tab; it follows the manager's
// `isAuthenticated` as it changes. The window keeps the forms' texts while it is open (the
// passwords are cleared once a sign-in or registration succeeds) and lays the password-reset sheet
// over itself. When it is given less height than it wants, the content area gets shorter.
class AccountWindowView : public kit::CardFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 450;
  static constexpr int kContentSide = 450;

  struct Options {
    ::account::AuthenticationManager* auth = nullptr;  // none: the forms are disabled
    bool configured = false;                           // an account server is configured
    std::function<void()> onClose;
    bool shadow = true;  // the card's shadow, and the room around it
  };

  AccountWindowView(Options options, const kit::AnimationSwitch& performance, QWidget* parent = nullptr);
  ~AccountWindowView() override;

  AccountFormState& state() { return state_; }
  // The content shown now: the forms or the account tab (the other is null).
  AuthenticationTab* authenticationTab() const { return authenticationTab_; }
  AccountTab* accountTab() const { return accountTab_; }
  QScrollArea* contentArea() const { return scroll_; }
  // The password-reset sheet while it is open.
  ForgotPasswordView* forgotPasswordView() const;

  void setShowForgotPassword(bool shown);
  void close();
  // The card at its natural height (the whole content area).
  QSize sizeHint() const override { return QSize(minimumWidth(), maximumHeight()); }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followManager();
  void showContent();

  Options options_;
  const kit::AnimationSwitch& performance_;
  AccountFormState state_;
  bool showingAccount_ = false;
  bool wasAuthenticated_ = false;
  bool logged_ = false;
  QScrollArea* scroll_ = nullptr;
  QBoxLayout* contentLayout_ = nullptr;
  QPointer<AuthenticationTab> authenticationTab_;
  QPointer<AccountTab> accountTab_;
  QPointer<CardSheet> forgotSheet_;
};

}  // namespace ui
