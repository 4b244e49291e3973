#pragma once

// The account services of one program, in a temporary HOME, on a test clock and a secret store in
// memory, configured for the stand-in account server and Google endpoints (HTTPS on 127.0.0.1, the
// test CA trusted through SSL_CERT_FILE). `restart` builds the services anew on the same store and
// settings, as a new run of the program would.
#include "FakeAccountServer.h"
#include "FakeGoogleProvider.h"
#include "MemorySecretBackend.h"
#include "TempHome.h"
#include "TestCertificates.h"

#include "account/AccountServices.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace accounttest {

inline const QByteArray kMachineId = "0123456789abcdef0123456789abcdef";
inline const QString kDeviceId = "C88BB2E7-6267-4138-8E54-DDF0BEC9D84E";
inline constexpr int kWaitMs = 30000;

class AccountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCaForOpenSsl();
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(google.Start());
    defaults = std::make_unique<platform::Defaults>(QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json",
                                                    platform::Defaults::Mode::Cached);
    defaults->setString("AccountServerOrigin", QString::fromStdString(server.Origin()));
    defaults->setString("GoogleClientID", testsupport::FakeGoogleProvider::kClientId);
    defaults->setString("GoogleAuthorizationEndpoint", QString::fromStdString(google.AuthorizationEndpoint()));
    defaults->setString("GoogleTokenEndpoint", QString::fromStdString(google.TokenEndpoint()));
    defaults->setString("GoogleUserInfoEndpoint", QString::fromStdString(google.UserInfoEndpoint()));
    build();
  }

  void TearDown() override {
    services.reset();
    server.Stop();
    google.Stop();
  }

  void build() {
    services = std::make_unique<account::AccountServices>(account::AccountServices::Environment{
        *defaults, *clock, platform::NotificationCenter::defaultCenter(),
        std::make_unique<testsupport::MemorySecretBackend>(secrets),
        [this](const QUrl& url) {
          opened.push_back(url);
          return true;
        },
        "2.5.0", [] { return std::optional<QByteArray>(kMachineId); }, QLocale(QLocale::English, QLocale::UnitedStates)});
  }
  // A new run of the program on the same keychain and settings.
  void restart() {
    services.reset();
    build();
  }

  account::AuthenticationManager& auth() { return services->authentication(); }

  // Runs one operation that reports its end, and waits for that end.
  bool run(const std::function<void(account::AuthenticationManager::Done)>& operation) {
    bool finished = false;
    operation([&finished] { finished = true; });
    return QTest::qWaitFor([&finished] { return finished; }, kWaitMs);
  }
  bool signIn(const QString& email = "ada@example.com", const QString& password = "correct horse") {
    return run([&](auto done) { auth().login(email, password, done); }) && auth().isAuthenticated();
  }
  // Waits until the keychain has done everything asked of it.
  bool keychainSettled() {
    return QTest::qWaitFor([this] { return services->secretStore().pendingJobs() == 0; }, kWaitMs);
  }
  std::optional<account::AuthToken> storedToken() const {
    if (!secrets->items.contains("auth_token")) return std::nullopt;
    return account::AuthToken::decode(secrets->items.value("auth_token"));
  }
  std::optional<account::LocalUserSession> storedSession() const {
    if (!secrets->items.contains("user_session")) return std::nullopt;
    return account::LocalUserSession::decode(secrets->items.value("user_session"));
  }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  testsupport::FakeAccountServer server;
  testsupport::FakeGoogleProvider google;
  std::unique_ptr<platform::Defaults> defaults;
  std::shared_ptr<testsupport::MemorySecretBackend::State> secrets =
      std::make_shared<testsupport::MemorySecretBackend::State>();
  std::vector<QUrl> opened;
  std::unique_ptr<account::AccountServices> services;
};

}  // namespace accounttest
