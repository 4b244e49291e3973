/*
 * Resolves where the account server and the Google sign-in are. A string stored in the defaults
 * under a key wins over the value built in for that key, and both are trimmed. serverOrigin and
 * google pass each text through the static https validators, so a setting that fails them reads as
 * not configured.
 */
#include "account/AccountSettings.h"

#include "platform/Defaults.h"

#ifndef DRAVOLIN_ACCOUNT_SERVER_ORIGIN
#define DRAVOLIN_ACCOUNT_SERVER_ORIGIN ""
#endif
#ifndef DRAVOLIN_GOOGLE_CLIENT_ID
#define DRAVOLIN_GOOGLE_CLIENT_ID ""
#endif
#ifndef DRAVOLIN_GOOGLE_CLIENT_SECRET
#define DRAVOLIN_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef DRAVOLIN_GOOGLE_AUTHORIZATION_ENDPOINT
#define DRAVOLIN_GOOGLE_AUTHORIZATION_ENDPOINT ""
#endif
#ifndef DRAVOLIN_GOOGLE_TOKEN_ENDPOINT
#define DRAVOLIN_GOOGLE_TOKEN_ENDPOINT ""
#endif
#ifndef DRAVOLIN_GOOGLE_USERINFO_ENDPOINT
#define DRAVOLIN_GOOGLE_USERINFO_ENDPOINT ""
#endif

namespace account {
namespace {

struct BuiltIn {
  const char* key;
  const char* value;
};
// Maps each setting key to its build value. value() scans it by C-string comparison, so a key that
// is not listed yields an empty text.
constexpr BuiltIn kBuiltIn[] = {
    {AccountSettings::kServerOriginKey, DRAVOLIN_ACCOUNT_SERVER_ORIGIN},
    {AccountSettings::kGoogleClientIDKey, DRAVOLIN_GOOGLE_CLIENT_ID},
    {AccountSettings::kGoogleClientSecretKey, DRAVOLIN_GOOGLE_CLIENT_SECRET},
    {AccountSettings::kGoogleAuthorizationEndpointKey, DRAVOLIN_GOOGLE_AUTHORIZATION_ENDPOINT},
    {AccountSettings::kGoogleTokenEndpointKey, DRAVOLIN_GOOGLE_TOKEN_ENDPOINT},
    {AccountSettings::kGoogleUserInfoEndpointKey, DRAVOLIN_GOOGLE_USERINFO_ENDPOINT},
};

bool isHttpsWithHost(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty() &&
         !url.hasFragment();
}

}  // namespace

QString AccountSettings::value(const char* key) const {
  const auto stored = defaults_.object(QString::fromLatin1(key));
  // A stored value that is not a string, such as a number, is passed over and the build value is
  // used.
  if (stored && stored->isString()) return stored->toString().trimmed();
  for (const BuiltIn& builtIn : kBuiltIn) {
    if (qstrcmp(builtIn.key, key) == 0) return QString::fromUtf8(builtIn.value).trimmed();
  }
  return {};
}

std::optional<QString> AccountSettings::httpsOrigin(const QString& text) {
  QString origin = text.trimmed();
  if (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
  const QUrl url(origin, QUrl::StrictMode);
  if (!isHttpsWithHost(url) || !url.path().isEmpty() || url.hasQuery()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded);
}

std::optional<QUrl> AccountSettings::httpsEndpoint(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!isHttpsWithHost(url)) return std::nullopt;
  return url;
}

std::optional<QString> AccountSettings::serverOrigin() const { return httpsOrigin(value(kServerOriginKey)); }

std::optional<AccountSettings::Google> AccountSettings::google() const {
  Google google;
  google.clientId = value(kGoogleClientIDKey);
  google.clientSecret = value(kGoogleClientSecretKey);
  const auto authorization = httpsEndpoint(value(kGoogleAuthorizationEndpointKey));
  const auto token = httpsEndpoint(value(kGoogleTokenEndpointKey));
  // The client secret may be empty. A missing client id, or either endpoint failing the check,
  // voids the whole Google configuration.
  if (google.clientId.isEmpty() || !authorization || !token) return std::nullopt;
  google.authorizationEndpoint = *authorization;
  google.tokenEndpoint = *token;
  const QString userInfo = value(kGoogleUserInfoEndpointKey);
  if (!userInfo.isEmpty()) {
    google.userInfoEndpoint = httpsEndpoint(userInfo);
    if (!google.userInfoEndpoint) return std::nullopt;  // named but not https: nothing is sent anywhere
  }
  return google;
}

}  // namespace account
