#pragma once

#include "ui/kit/AnimationSwitch.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace account {
class AuthenticationManager;
}

namespace ui {

class AccountTextField;
class GradientButton;
class MessageRow;
class TextButton;

// What the account window keeps of its forms while it is open: the form shown and the texts typed.
// Both forms share one e-mail and one password.
struct AccountFormState {
  enum class AuthViewType { login, registration };
  AuthViewType currentView = AuthViewType::login;
  QString email;
  QString password;
  QString name;
  QString confirmPassword;
  bool showForgotPassword = false;

  // Whether "Sign In" and "Create Account" can be pressed. A text counts as empty only when it has
  // no characters; nothing is trimmed, and the two passwords must match exactly.
  bool canSignIn(bool loading) const;
  bool canCreateAccount(bool loading) const;
};

// The sign-in and registration forms: the title, the Sign In / Sign Up selector, the form shown,
// and the Google button. The texts live in the window's state; the buttons start the
// authentication manager's operations, whose outcome shows through the manager's state. Without
// a manager or a configured account server the forms are disabled and their error row says so.
class AuthenticationTab : public QWidget {
  Q_OBJECT
 public:
  AuthenticationTab(AccountFormState& state, ::account::AuthenticationManager* auth, bool configured,
                    const kit::AnimationSwitch& performance, std::function<void()> forgotPassword,
                    QWidget* parent = nullptr);

  // Brings the controls in line with the state and the manager.
  void refresh();

 private:
  QWidget* makeSelector();
  QWidget* makeLoginForm(const kit::AnimationSwitch& performance);
  QWidget* makeRegisterForm(const kit::AnimationSwitch& performance);
  QWidget* makeSocialSection();
  void select(AccountFormState::AuthViewType view);
  void signIn();
  void createAccount();
  void signInWithGoogle();

  AccountFormState& state_;
  ::account::AuthenticationManager* auth_;
  bool configured_;
  std::function<void()> forgotPassword_;
  QWidget* selector_ = nullptr;
  QWidget* loginForm_ = nullptr;
  QWidget* registerForm_ = nullptr;
  AccountTextField* loginEmail_ = nullptr;
  AccountTextField* loginPassword_ = nullptr;
  AccountTextField* registerName_ = nullptr;
  AccountTextField* registerEmail_ = nullptr;
  AccountTextField* registerPassword_ = nullptr;
  AccountTextField* registerConfirm_ = nullptr;
  GradientButton* signInButton_ = nullptr;
  GradientButton* createButton_ = nullptr;
  TextButton* forgotButton_ = nullptr;
  MessageRow* loginError_ = nullptr;
  MessageRow* registerError_ = nullptr;
};

}  // namespace ui
