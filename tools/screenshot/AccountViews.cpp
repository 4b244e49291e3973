// The account window's views: the card over the main window, and the card alone in each state of
// its forms, its sheets and its account tab. The card runs on account services of its own: an
// account server on a loopback port where nothing listens (a request fails at once), a Google
// sign-in that waits for a browser that never answers, and a keychain in memory that holds the
// signed-in user's session for the views of the account tab.
#include "ScreenshotViews.h"

#include "account/AccountServices.h"
#include "app/PerformanceManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "ui/account/AccountTab.h"
#include "ui/account/AccountWindowView.h"
#include "ui/account/ForgotPasswordView.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTcpServer>
#include <QThread>
#include <QTimeZone>

#include <memory>

namespace {

using ui::AccountWindowView;

// A keychain in memory; each job answers on the next turn of the event loop.
class PreviewSecrets : public platform::SecretBackend {
 public:
  explicit PreviewSecrets(QMap<QString, QByteArray> items) : items_(std::move(items)) {}
  void read(const QString& key, Done done) override {
    later([this, key, done] {
      if (!items_.contains(key)) return done({platform::SecretOutcome::Status::notFound, {}, QStringLiteral("not found")});
      done({platform::SecretOutcome::Status::ok, items_.value(key), {}});
    });
  }
  void write(const QString& key, const QByteArray& data, Done done) override {
    later([this, key, data, done] {
      items_.insert(key, data);
      done({platform::SecretOutcome::Status::ok, {}, {}});
    });
  }
  void remove(const QString& key, Done done) override {
    later([this, key, done] {
      items_.remove(key);
      done({platform::SecretOutcome::Status::ok, {}, {}});
    });
  }

 private:
  static void later(std::function<void()> job) {
    QMetaObject::invokeMethod(qApp, std::move(job), Qt::QueuedConnection);
  }
  QMap<QString, QByteArray> items_;
};

// The user the signed-in views show when --account names none.
account::User previewUser() {
  account::User user;
  user.id = QStringLiteral("usr_7f3a91c2");
  user.email = QStringLiteral("layla.haddad@example.com");
  user.name = QStringLiteral("Layla Haddad");
  user.createdAt = QDateTime(QDate(2025, 3, 14), QTime(9, 30), Qt::UTC);
  user.lastLoginAt = user.createdAt;
  return user;
}

struct Preview {
  std::unique_ptr<platform::Defaults> defaults;
  std::unique_ptr<account::AccountServices> services;
};
std::unique_ptr<Preview> preview;

// Runs the event loop until `done` holds (a few seconds at most).
void waitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Account services for the card; signed in as that user when one is given.
account::AccountServices& previewServices(const std::optional<account::User>& signedIn, bool configured = true) {
  preview = std::make_unique<Preview>();
  preview->defaults = std::make_unique<platform::Defaults>(QDir::homePath() + QStringLiteral("/account-preview.json"),
                                                           platform::Defaults::Mode::Cached);
  auto& defaults = *preview->defaults;
  if (configured) {
    // A port that was free a moment ago: nothing listens there, so a request is refused at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    defaults.setString(QStringLiteral("AccountServerOrigin"), QStringLiteral("https://127.0.0.1:%1").arg(probe.serverPort()));
    defaults.setString(QStringLiteral("GoogleClientID"), QStringLiteral("preview.apps.example"));
    defaults.setString(QStringLiteral("GoogleAuthorizationEndpoint"), QStringLiteral("https://accounts.example/auth"));
    defaults.setString(QStringLiteral("GoogleTokenEndpoint"), QStringLiteral("https://accounts.example/token"));
  }
  QMap<QString, QByteArray> items;
  if (signedIn) {
    account::LocalUserSession session;
    session.user = *signedIn;
    session.token.accessToken = QStringLiteral("preview-token");
    session.token.user = session.user;
    session.token.expiresAt = session.user.createdAt.addDays(30);
    session.lastVerifiedAt = session.user.createdAt;
    items.insert(QStringLiteral("user_session"), session.encode());
    items.insert(QStringLiteral("auth_token"), session.token.encode());
  }
  preview->services = std::make_unique<account::AccountServices>(account::AccountServices::Environment{
      defaults, platform::Clock::current(), platform::NotificationCenter::defaultCenter(),
      std::make_unique<PreviewSecrets>(items), [](const QUrl&) { return true; }, QString(),
      [] { return std::optional<QByteArray>("0123456789abcdef0123456789abcdef"); },
      QLocale(QLocale::English, QLocale::UnitedStates)});
  auto& auth = preview->services->authentication();
  if (signedIn) waitFor([&auth] { return auth.isAuthenticated(); });
  return *preview->services;
}

void endPreview() { preview.reset(); }

// The card alone: exactly the card, without room for a shadow; its own size whatever --size says.
AccountWindowView* card(shot::Context& c, account::AccountServices* services) {
  AccountWindowView::Options options;
  if (services) {
    options.auth = &services->authentication();
    options.configured = services->settings().serverOrigin().has_value();
  }
  options.shadow = false;
  auto* view = new AccountWindowView(std::move(options), c.services.performance);
  view->setFixedSize(view->sizeHint());
  return view;
}

void type(QWidget* root, const char* name, const QString& text) {
  auto* field = root->findChild<QLineEdit*>(QString::fromLatin1(name));
  if (!field) return;
  // As typing does: the text changes, and the form hears of it.
  field->setText(text);
  emit field->textEdited(text);
}

QWidget* signInError(shot::Context& c) {
  auto& services = previewServices(std::nullopt);
  auto* view = card(c, &services);
  type(view, "loginEmail", QStringLiteral("layla.haddad@example.com"));
  type(view, "loginPassword", QStringLiteral("not my password"));
  auto& auth = services.authentication();
  auth.login(view->state().email, view->state().password);
  waitFor([&auth] { return !auth.isLoading(); });
  return view;
}

QWidget* signInLoading(shot::Context& c) {
  auto& services = previewServices(std::nullopt);
  auto* view = card(c, &services);
  type(view, "loginEmail", QStringLiteral("layla.haddad@example.com"));
  type(view, "loginPassword", QStringLiteral("correct horse"));
  // A Google sign-in waits for the browser, which never answers here.
  services.authentication().loginWithGoogle();
  return view;
}

QWidget* signUp(shot::Context& c) {
  auto& services = previewServices(std::nullopt);
  auto* view = card(c, &services);
  view->state().currentView = ui::AccountFormState::AuthViewType::registration;
  view->authenticationTab()->refresh();
  type(view, "registerName", QStringLiteral("Layla Haddad"));
  type(view, "registerEmail", QStringLiteral("layla.haddad@example.com"));
  type(view, "registerPassword", QStringLiteral("correct horse"));
  type(view, "registerConfirmPassword", QStringLiteral("correct hose"));
  return view;
}

QWidget* reset(shot::Context& c, bool loading, bool failed, bool sent) {
  auto& services = previewServices(std::nullopt);
  auto* view = card(c, &services);
  view->setShowForgotPassword(true);
  auto* sheet = view->forgotPasswordView();
  if (failed) {
    // A real request: the server cannot be reached.
    type(sheet, "resetEmail", QStringLiteral("layla.haddad@example.com"));
    sheet->sendResetEmail();
    waitFor([sheet] { return !sheet->isLoading(); });
  } else if (loading || sent) {
    sheet->showState(QStringLiteral("layla.haddad@example.com"), loading, std::nullopt, sent);
  }
  return view;
}

QWidget* accountTab(shot::Context& c, int state) {
  auto& services = previewServices(c.account.user.value_or(previewUser()));
  auto* view = card(c, &services);
  auto* tab = view->accountTab();
  if (!tab) return view;
  if (state == 1) tab->startEditingName();
  if (state == 2) tab->showEditState(QStringLiteral("Layla"), QStringLiteral("Haddad-Nour"), true, false);
  if (state == 3) {
    // A real save: the server cannot be reached, so the profile is not updated.
    tab->startEditingName();
    tab->setEditNames(QStringLiteral("Layla"), QStringLiteral("Haddad-Nour"));
    tab->saveName();
    waitFor([tab] { return !tab->isUpdatingProfile(); });
  }
  return view;
}

void addAccountViews(shot::ViewTable& table) {
  using shot::View;
  table.emplace("account", View{"the account window over the main window, signed out", QSize(1000, 680),
                                [](shot::Context& c) -> QWidget* {
                                  c.services.accounts = &previewServices(std::nullopt);
                                  return shot::mainWindowWith(c, [](ui::MainWindow& w) {
                                    w.contentView().setShowAccountWindow(true);
                                  });
                                },
                                false, endPreview});
  table.emplace("account-signin-error", View{"the account card: a sign-in that failed (the card alone)", QSize(),
                                             signInError, false, endPreview});
  table.emplace("account-signin-loading", View{"the account card: a sign-in under way (the card alone)", QSize(),
                                               signInLoading, false, endPreview});
  table.emplace("account-signup", View{"the account card: the registration form, passwords that differ", QSize(),
                                       signUp, false, endPreview});
  table.emplace("account-not-configured",
                View{"the account card without a configured account server", QSize(),
                     [](shot::Context& c) -> QWidget* { return card(c, &previewServices(std::nullopt, false)); }, false,
                     endPreview});
  table.emplace("account-reset", View{"the account card with the password-reset sheet", QSize(),
                                      [](shot::Context& c) { return reset(c, false, false, false); }, false, endPreview});
  table.emplace("account-reset-error", View{"the password-reset sheet after a failed request", QSize(),
                                            [](shot::Context& c) { return reset(c, false, true, false); }, false,
                                            endPreview});
  table.emplace("account-reset-sent", View{"the password-reset sheet after the e-mail was sent", QSize(),
                                           [](shot::Context& c) { return reset(c, false, false, true); }, false,
                                           endPreview});
  table.emplace("account-tab", View{"the account card of a signed-in user", QSize(),
                                    [](shot::Context& c) { return accountTab(c, 0); }, false, endPreview});
  table.emplace("account-edit-name", View{"the account tab's edit-name sheet", QSize(),
                                          [](shot::Context& c) { return accountTab(c, 1); }, false, endPreview});
  table.emplace("account-edit-name-saving", View{"the edit-name sheet while the new name is saved", QSize(),
                                                 [](shot::Context& c) { return accountTab(c, 2); }, false, endPreview});
  table.emplace("account-edit-name-failed", View{"the edit-name sheet after a failed save, with its alert", QSize(),
                                                 [](shot::Context& c) { return accountTab(c, 3); }, false, endPreview});
}

const shot::ViewRegistrar registrar(addAccountViews);

}  // namespace
