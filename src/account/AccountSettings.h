#pragma once

#include "model/Settings.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace platform {
class Defaults;
}

namespace account {

// Where the account server and the Google sign-in live. Each value is a build setting (empty by
// default); a text stored under the same key in the standard defaults takes its place. Only https
// counts: an origin or endpoint that is not https with a host is not configured, and nothing is
// sent to it.
class AccountSettings {
 public:
  static constexpr const char* kServerOriginKey = model::keys::accountServerOrigin.name;
  static constexpr const char* kGoogleClientIDKey = model::keys::googleClientID.name;
  static constexpr const char* kGoogleClientSecretKey = model::keys::googleClientSecret.name;
  static constexpr const char* kGoogleAuthorizationEndpointKey = model::keys::googleAuthorizationEndpoint.name;
  static constexpr const char* kGoogleTokenEndpointKey = model::keys::googleTokenEndpoint.name;
  static constexpr const char* kGoogleUserInfoEndpointKey = model::keys::googleUserInfoEndpoint.name;
  // What a request without a configured destination ends with.
  static constexpr const char* kServerNotConfigured = "Account server not configured";
  static constexpr const char* kGoogleNotConfigured = "Google sign-in not configured";

  struct Google {
    QString clientId;
    QString clientSecret;  // empty: none is sent
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::optional<QUrl> userInfoEndpoint;
  };

  explicit AccountSettings(const platform::Defaults& defaults) : defaults_(defaults) {}

  // The server's origin ("https://host[:port]"), or nothing when none is configured.
  std::optional<QString> serverOrigin() const;
  // The Google sign-in, or nothing unless a client id and both endpoints are configured.
  std::optional<Google> google() const;

  // "https://host[:port]" of an https origin (a trailing "/" aside, nothing after the host), else
  // nothing.
  static std::optional<QString> httpsOrigin(const QString& text);
  // An https URL with a host and no user information or fragment, else nothing.
  static std::optional<QUrl> httpsEndpoint(const QString& text);

 private:
  QString value(const char* key) const;
  const platform::Defaults& defaults_;
};

}  // namespace account
