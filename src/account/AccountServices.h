#pragma once

#include "account/AccountSettings.h"
#include "account/AccountTransport.h"
#include "account/AuthenticationManager.h"
#include "account/DeviceManager.h"
#include "account/GoogleSignInManager.h"
#include "account/KeychainManager.h"
#include "account/LocalizationManager.h"
#include "account/NetworkManager.h"
#include "account/ServerManager.h"
#include "platform/SecretStore.h"

#include <QString>

#include <memory>

namespace platform {
class Clock;
class Defaults;
class NotificationCenter;
}  // namespace platform

namespace account {

// The account services of one program, built in dependency order and owned together: the secret
// store and the keychain items on it, the device identity, the two clients of the account server,
// the Google sign-in and, last, the authentication manager (which starts bringing a stored session
// back as it is made).
class AccountServices {
 public:
  struct Environment {
    platform::Defaults& defaults;
    platform::Clock& clock;
    platform::NotificationCenter& notifications;
    std::unique_ptr<platform::SecretBackend> secrets;
    GoogleSignInManager::UrlOpener openUrl;
    QString appVersion;  // empty: the wire's default
    DeviceManager::MachineIdSource machineId = DeviceManager::readMachineIdFile;
    QLocale locale = QLocale::system();
  };

  explicit AccountServices(Environment environment);
  ~AccountServices();

  // The desktop's Secret Service under the keychain's service name.
  static std::unique_ptr<platform::SecretBackend> desktopSecrets();

  AccountSettings& settings() { return settings_; }
  platform::SecretStore& secretStore() { return *secretStore_; }
  KeychainManager& keychain() { return keychain_; }
  DeviceManager& devices() { return devices_; }
  ServerManager& server() { return *server_; }
  NetworkManager& network() { return *network_; }
  GoogleSignInManager& google() { return *google_; }
  AuthenticationManager& authentication() { return *authentication_; }

  // The quit path: runs the event loop until the keychain's queued jobs (a sign-in's saves) and the
  // requests under way (a sign-out's) are done, for `maxMs` at most. True when nothing is left.
  bool finishPendingWork(int maxMs = 5000);

 private:
  AccountSettings settings_;
  LocalizationManager localization_;
  std::unique_ptr<platform::SecretStore> secretStore_;
  KeychainManager keychain_;
  DeviceManager devices_;
  std::unique_ptr<AccountTransport> transport_;
  std::unique_ptr<ServerManager> server_;
  std::unique_ptr<NetworkManager> network_;
  std::unique_ptr<GoogleSignInManager> google_;
  std::unique_ptr<AuthenticationManager> authentication_;
};

}  // namespace account
