#include "AccountCommands.h"

#include "account/AccountServices.h"

#include <QJsonArray>
#include <QPointer>

using account::AuthenticationManager;

AccountCommands::AccountCommands(account::AccountServices& accounts, Writer writer, QObject* parent)
    : QObject(parent), accounts_(accounts), writer_(std::move(writer)) {}

bool AccountCommands::openUrl(const QUrl& url) {
  if (googleAnswerPending_) {
    googleAnswerPending_ = false;
    reply({{"ok", true}, {"pending", true}, {"authorizeUrl", url.toString(QUrl::FullyEncoded)}});
  }
  return true;
}

bool AccountCommands::handle(const QString& name, const QJsonObject& command) {
  AuthenticationManager& auth = accounts_.authentication();
  if (name == "accountState") {
    reply(state());
  } else if (name == "accountLogin") {
    login(command);
  } else if (name == "accountLogout") {
    QPointer<AccountCommands> self(this);
    auth.logout([self] {
      if (self) self->reply(self->state());
    });
  } else if (name == "accountCheckSession") {
    const bool started = auth.isAuthenticated() && !auth.isSessionCheckInFlight();
    auth.validateSession();
    reply({{"ok", true}, {"started", started}});
  } else if (name == "accountStatistics") {
    statistics();
  } else if (name == "accountUpdateProfile") {
    updateProfile(command);
  } else if (name == "accountForgotPassword") {
    forgotPassword(command);
  } else {
    return false;
  }
  return true;
}

QJsonObject AccountCommands::user() const {
  const auto& current = accounts_.authentication().currentUser();
  if (!current) return {};
  return {{"id", current->id},
          {"email", current->email},
          {"name", current->name ? QJsonValue(*current->name) : QJsonValue()},
          {"loginMethod", account::loginMethodText(current->loginMethod)}};
}

QJsonObject AccountCommands::state() const {
  const AuthenticationManager& auth = accounts_.authentication();
  const auto& current = auth.currentUser();
  const auto& error = auth.errorMessage();
  return {{"ok", true},
          {"configured", accounts_.settings().serverOrigin().has_value()},
          {"googleConfigured", accounts_.settings().google().has_value()},
          {"signedIn", auth.isAuthenticated()},
          {"loading", auth.isLoading()},
          {"user", current ? QJsonValue(user()) : QJsonValue()},
          {"error", error ? QJsonValue(*error) : QJsonValue()},
          {"deviceId", accounts_.devices().getDeviceUUID()},
          {"sessionCheck", auth.isSessionValidationRunning()},
          {"sessionChecks", auth.sessionVerdicts()}};
}

void AccountCommands::login(const QJsonObject& command) {
  AuthenticationManager& auth = accounts_.authentication();
  const QString method = command.value("method").toString();
  const QString email = command.value("email").toString();
  const QString password = command.value("password").toString();
  QPointer<AccountCommands> self(this);
  auto answerWithState = [self] {
    if (!self) return;
    QJsonObject answer = self->state();
    answer["ok"] = self->accounts_.authentication().isAuthenticated();
    self->reply(answer);
  };
  if (method == "email") {
    auth.login(email, password, answerWithState);
  } else if (method == "register") {
    auth.registerUser(email, password, command.value("name").toString(), answerWithState);
  } else if (method == "google") {
    // Answered once the listener waits for the browser (through openUrl), or with the state when
    // the attempt ends before that.
    googleAnswerPending_ = true;
    auth.loginWithGoogle([self, answerWithState] {
      if (!self || !self->googleAnswerPending_) return;
      self->googleAnswerPending_ = false;
      answerWithState();
    });
  } else {
    reply({{"ok", false}, {"error", "\"method\" must be \"email\", \"register\" or \"google\""}});
  }
}

void AccountCommands::statistics() {
  const auto& current = accounts_.authentication().currentUser();
  if (!current) return reply({{"ok", false}, {"error", "not signed in"}});
  accounts_.server().userStats(current->id, this, [this](const account::ServerResponse<account::UserStats>& response) {
    if (response.success && response.data) return reply({{"ok", true}, {"stats", response.data->toJson()}});
    reply({{"ok", false}, {"error", response.error.value_or(QStringLiteral("Unknown error"))}});
  });
}

void AccountCommands::updateProfile(const QJsonObject& command) {
  QPointer<AccountCommands> self(this);
  accounts_.authentication().updateProfile(command.value("firstName").toString(), command.value("lastName").toString(),
                                           [self](bool accepted) {
                                             if (!self) return;
                                             const QJsonObject current = self->user();
                                             self->reply({{"ok", accepted},
                                                          {"user", current.isEmpty() ? QJsonValue() : QJsonValue(current)}});
                                           });
}

void AccountCommands::forgotPassword(const QJsonObject& command) {
  QPointer<AccountCommands> self(this);
  accounts_.authentication().forgotPassword(command.value("email").toString(), [self] {
    if (!self) return;
    const auto& error = self->accounts_.authentication().errorMessage();
    self->reply({{"ok", !error.has_value()}, {"error", error ? QJsonValue(*error) : QJsonValue()}});
  });
}
