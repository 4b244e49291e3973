/*
 * Turns each harness account command into a call on the authentication manager or a read of the
 * statistics data manager, and answers it as one JSON object through the writer. Calls that finish
 * later capture a QPointer to this object, so their answer is dropped if it has been destroyed by
 * then. A Google sign-in is answered only once: either by openUrl with the authorize address, or
 * by the attempt's completion callback, with googleAnswerOwed_ deciding which of the two writes.
 */
#include "AccountCommands.h"

#include "account/AccountServices.h"
#include "account/StatisticsDataManager.h"

#include <QJsonArray>
#include <QPointer>

using account::AuthenticationManager;

AccountCommands::AccountCommands(account::AccountServices& accounts, account::StatisticsDataManager& statisticsData,
                                 Writer writer, QObject* parent)
    : QObject(parent), accounts_(accounts), statisticsData_(statisticsData), writer_(std::move(writer)) {}

bool AccountCommands::openUrl(const QUrl& url) {
  // Only answers while a Google command is owed. Clearing it here means the attempt's completion
  // callback later finds googleAnswerOwed_ different from its attempt and stays silent.
  if (googleAnswerOwed_ != 0) {
    googleAnswerOwed_ = 0;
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
    // The logout callback may run after this object is gone; the guard then writes nothing.
    QPointer<AccountCommands> self(this);
    auth.logout([self] {
      if (self) self->reply(self->state());
    });
  } else if (name == "accountCheckSession") {
    // Worked out before validateSession runs, so "started" tells whether this call began a check.
    // It is false when not signed in or when a check is already running, yet validateSession is
    // still called.
    const bool started = auth.isAuthenticated() && !auth.isSessionCheckInFlight();
    auth.validateSession();
    reply({{"ok", true}, {"started", started}});
  } else if (name == "accountStatistics") {
    serverStatistics();
  } else if (name == "statistics") {
    reply({{"ok", true}, {"local", localStatistics()}, {"shown", shownCounts()}});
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
  // An empty object stands for "no user"; updateProfile turns it into null.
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
  // Shared by every sign-in method. It reports the full state, with "ok" replaced by whether the
  // attempt left the user signed in, so a failed login answers ok false with the state's error.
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
    const uint64_t attempt = ++googleAttempts_;
    googleAnswerOwed_ = attempt;
    auth.loginWithGoogle([self, attempt, answerWithState] {
      if (!self || self->googleAnswerOwed_ != attempt) return;
      self->googleAnswerOwed_ = 0;
      answerWithState();
    });
  } else {
    reply({{"ok", false}, {"error", "\"method\" must be \"email\", \"register\" or \"google\""}});
  }
}

// The server's statistics for the signed-in user, fetched (and merged) by the data manager.
void AccountCommands::serverStatistics() {
  // The reply is returned at once when nobody is signed in, so no fetch starts.
  if (!accounts_.authentication().currentUser()) return reply({{"ok", false}, {"error", "not signed in"}});
  QPointer<AccountCommands> self(this);
  statisticsData_.fetchServerStatistics([self](const account::ServerResponse<account::UserStats>& response) {
    if (!self) return;
    if (response.success && response.data) {
      // The shown counts travel with both the success and the failure answer, so the caller can
      // compare them with the server's figures.
      return self->reply({{"ok", true}, {"stats", response.data->toJson()}, {"shown", self->shownCounts()}});
    }
    self->reply({{"ok", false},
                 {"error", response.error.value_or(QStringLiteral("Unknown error"))},
                 {"shown", self->shownCounts()}});
  });
}

QJsonObject AccountCommands::localStatistics() const {
  const model::DownloadStatistics& local = statisticsData_.statistics();
  return {{"totalDownloads", local.totalDownloads},
          {"downloadsToday", local.downloadsToday},
          {"downloadsThisWeek", local.downloadsThisWeek},
          {"downloadsThisMonth", local.downloadsThisMonth},
          {"totalDataDownloaded", local.totalDataDownloaded}};
}

QJsonObject AccountCommands::shownCounts() const {
  const account::ShownCounts& shown = statisticsData_.counts();
  return {{"totalDownloads", shown.totalDownloads},
          {"downloadsToday", shown.downloadsToday},
          {"downloadsThisWeek", shown.downloadsThisWeek},
          {"downloadsThisMonth", shown.downloadsThisMonth}};
}

void AccountCommands::updateProfile(const QJsonObject& command) {
  QPointer<AccountCommands> self(this);
  accounts_.authentication().updateProfile(command.value("firstName").toString(), command.value("lastName").toString(),
                                           [self](bool accepted) {
                                             if (!self) return;
                                             const QJsonObject current = self->user();
                                             // "ok" is the server's verdict, while "user" is read
                                             // after the call and is null when no one is signed
                                             // in.
                                             self->reply({{"ok", accepted},
                                                          {"user", current.isEmpty() ? QJsonValue() : QJsonValue(current)}});
                                           });
}

void AccountCommands::forgotPassword(const QJsonObject& command) {
  QPointer<AccountCommands> self(this);
  // Success is judged by the absence of an error message once the call ends, since the callback
  // receives no result.
  accounts_.authentication().forgotPassword(command.value("email").toString(), [self] {
    if (!self) return;
    const auto& error = self->accounts_.authentication().errorMessage();
    self->reply({{"ok", !error.has_value()}, {"error", error ? QJsonValue(*error) : QJsonValue()}});
  });
}
