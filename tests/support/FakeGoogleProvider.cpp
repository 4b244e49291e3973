/*
 * Plays an OAuth 2.0 authorization server with PKCE for sign-in tests, on the loopback HTTPS test
 * server. Browse checks an authorization URL and records a single-use grant under a fresh code. It
 * then calls the app's loopback redirect on its own thread, with the code or an error, and the
 * test can choose a denial, a forged state or a mismatched verifier. The app posts the code to the
 * "/token" script, which checks the grant and issues an access token and an ID token; "/userinfo"
 * answers only bearers of those access tokens. One mutex guards grants, issued values and logs,
 * since scripts run on server threads while the test reads them.
 */
#include "FakeGoogleProvider.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Keeps the low 48 bits of a random 64-bit value, so the text is a decimal number of at most 15
// digits, used to make codes, tokens and signatures unique.
std::string randomText() { return std::to_string(QRandomGenerator::global()->generate64() & 0xffffffffffffULL); }

// Every answer carries a Content-Length that matches the compact JSON, and forbids caching.
TestServer::ScriptedResponse jsonAnswer(int status, const QJsonObject& body) {
  TestServer::ScriptedResponse out;
  out.status = status;
  out.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
  out.headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(out.body.size())},
                 {"Cache-Control", "no-store"}};
  return out;
}

// One plain HTTP GET to a loopback listener; the status of its answer, or -1.
int httpGet(const QUrl& url) {
  // Only the URL's port and path are used; the connection always goes to 127.0.0.1. The 30-second
  // receive timeout keeps a silent listener from blocking the future forever.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(url.port()));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string request = "GET " + url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString() +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(url.port()) +
                              "\r\nUser-Agent: FakeBrowser\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL makes a closed peer fail the send with an error instead of raising SIGPIPE; a
  // short send also counts as failure.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  // Reading stops when the peer closes the connection (Connection: close) or the timeout passes.
  // The status is the three characters after "HTTP/1.1 ", e.g. "HTTP/1.1 302 Found" gives 302. An
  // answer shorter than 12 bytes or with another status line gives -1.
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
  return std::stoi(answer.substr(9, 3));
}

}  // namespace

FakeGoogleProvider::FakeGoogleProvider() : server_(TestServer::Options{true, 0, "127.0.0.1", false}) {}

FakeGoogleProvider::~FakeGoogleProvider() { Stop(); }

bool FakeGoogleProvider::Start() {
  // The scripts capture this and are set before the server starts listening, so the provider must
  // outlive the running server; the destructor stops the server first.
  server_.SetScript("/token", [this](const LoggedRequest& request) { return Token(request); });
  server_.SetScript("/userinfo", [this](const LoggedRequest& request) { return UserInfo(request); });
  return server_.Start();
}

void FakeGoogleProvider::Stop() { server_.Stop(); }

std::string FakeGoogleProvider::AuthorizationEndpoint() const {
  return "https://127.0.0.1:" + std::to_string(server_.Port()) + "/o/oauth2/auth";
}
std::string FakeGoogleProvider::TokenEndpoint() const {
  return "https://127.0.0.1:" + std::to_string(server_.Port()) + "/token";
}
std::string FakeGoogleProvider::UserInfoEndpoint() const {
  return "https://127.0.0.1:" + std::to_string(server_.Port()) + "/userinfo";
}

void FakeGoogleProvider::SetUser(User user) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = std::move(user);
}

void FakeGoogleProvider::SetClientSecret(const std::string& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  clientSecret_ = secret;
}

void FakeGoogleProvider::SetProfileInIdToken(bool included) {
  std::lock_guard<std::mutex> lock(mutex_);
  profileInIdToken_ = included;
}

std::string FakeGoogleProvider::Base64Url(const std::string& bytes) {
  return QByteArray::fromStdString(bytes)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

std::string FakeGoogleProvider::Challenge(const std::string& verifier) {
  return Base64Url(QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                       .toStdString());
}

std::string FakeGoogleProvider::LastRefusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusal_;
}

std::future<int> FakeGoogleProvider::Browse(const std::string& authorizeUrl, Consent consent) {
  const QUrl url(QString::fromStdString(authorizeUrl), QUrl::StrictMode);
  const QUrlQuery query(url);
  auto item = [&query](const char* key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
  const QUrl redirect(item("redirect_uri"), QUrl::StrictMode);
  const QStringList scopes = item("scope").split(QLatin1Char(' '));

  std::string refusal;
  // The checks run in this order, and only the first failure is kept as the refusal text that
  // LastRefusal returns. A refused URL produces no grant and no callback.
  if (url.toString(QUrl::RemoveQuery).toStdString() != AuthorizationEndpoint()) {
    refusal = "not the authorization endpoint";
  } else if (item("response_type") != "code") {
    refusal = "response_type is not code";
  } else if (item("client_id") != kClientId) {
    refusal = "unknown client";
  } else if (!scopes.contains("openid") || !scopes.contains("email") || !scopes.contains("profile")) {
    refusal = "scopes";
  } else if (item("code_challenge_method") != "S256" || item("code_challenge").size() != 43) {
    refusal = "no S256 challenge";
  } else if (item("state").isEmpty()) {
    refusal = "no state";
  } else if (redirect.scheme() != "http" || redirect.host() != "127.0.0.1" || redirect.port() <= 0) {
    refusal = "redirect_uri is not a loopback address";
  }
  // A code is made even for a refused request, but it is stored only when the request passes.
  std::string code = "4/0Code-" + randomText();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The refusal is overwritten on every Browse, so a success clears the previous refusal.
    refusal_ = refusal;
    if (refusal.empty()) {
      Grant grant;
      // For wrongVerifier the stored challenge comes from a different verifier. The later token
      // exchange then fails with invalid_grant even though the app sends its own correct verifier.
      grant.challenge = consent == Consent::wrongVerifier ? Challenge("some other verifier")
                                                          : item("code_challenge").toStdString();
      grant.redirectUri = item("redirect_uri").toStdString();
      grant.clientId = item("client_id").toStdString();
      grants_[code] = grant;
      codes_.push_back(code);
    }
  }
  if (!refusal.empty()) {
    // A refusal returns a ready future holding -1, the same as httpGet's failure value, without
    // contacting the app.
    std::promise<int> refused;
    refused.set_value(-1);
    return refused.get_future();
  }
  QUrlQuery answer;
  auto add = [&answer](const char* key, const QString& value) {
    answer.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
  };
  // A denial sends an error in place of the code and scope. State is added in every case and is
  // forged only under wrongState.
  if (consent == Consent::deny) {
    add("error", QStringLiteral("access_denied"));
  } else {
    add("code", QString::fromStdString(code));
    add("scope", QStringLiteral("email profile openid"));
  }
  add("state", consent == Consent::wrongState ? QStringLiteral("forged-state") : item("state"));
  QUrl callback = redirect;
  callback.setQuery(answer.toString(QUrl::FullyEncoded), QUrl::StrictMode);
  // The callback runs on its own thread, so Browse returns at once while the app's listener
  // handles the redirect. The future yields the HTTP status of the app's answer, or -1.
  return std::async(std::launch::async, [callback] { return httpGet(callback); });
}

// Reads user_ without locking, so the caller must hold mutex_, as Token does. The third part is
// random text, not a real signature.
std::string FakeGoogleProvider::IdToken(bool withProfile) const {
  QJsonObject claims{{"iss", "https://accounts.google.com"},
                     {"aud", kClientId},
                     {"sub", QString::fromStdString(user_.sub)},
                     {"iat", 1735689600},
                     {"exp", 1735693200}};
  if (withProfile) {
    claims.insert("email", QString::fromStdString(user_.email));
    claims.insert("email_verified", true);
    claims.insert("name", QString::fromStdString(user_.name));
    claims.insert("given_name", QString::fromStdString(user_.givenName));
    claims.insert("family_name", QString::fromStdString(user_.familyName));
  }
  return Base64Url(R"({"alg":"RS256","kid":"test","typ":"JWT"})") + "." +
         Base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact).toStdString()) + "." +
         Base64Url("signature-" + randomText());
}

TestServer::ScriptedResponse FakeGoogleProvider::Token(const LoggedRequest& request) {
  // The body is read as a URL-encoded form. The full field set is logged before any check, so
  // TokenRequests also shows refused exchanges.
  const QUrlQuery form(QString::fromStdString(request.body));
  auto field = [&form](const char* key) {
    return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).toStdString();
  };
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, std::string> fields;
  for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) fields[key.toStdString()] = value.toStdString();
  tokenRequests_.push_back(fields);

  if (request.method != "POST" || request.Header("content-type") != "application/x-www-form-urlencoded") {
    return jsonAnswer(400, {{"error", "invalid_request"}});
  }
  if (field("grant_type") != "authorization_code") return jsonAnswer(400, {{"error", "unsupported_grant_type"}});
  auto grant = grants_.find(field("code"));
  // The grant is marked used before the client, redirect and verifier checks. A failed exchange
  // therefore still spends the code, and a retry gets invalid_grant.
  if (grant == grants_.end() || grant->second.used) return jsonAnswer(400, {{"error", "invalid_grant"}});
  grant->second.used = true;
  // Only a wrong client id or secret gets 401; every other failure returns 400.
  if (field("client_id") != grant->second.clientId || field("client_secret") != clientSecret_) {
    return jsonAnswer(401, {{"error", "invalid_client"}});
  }
  if (field("redirect_uri") != grant->second.redirectUri) return jsonAnswer(400, {{"error", "redirect_uri_mismatch"}});
  // The posted verifier is hashed and base64url-encoded the same way as at Browse, then compared
  // with the stored challenge.
  if (Challenge(field("code_verifier")) != grant->second.challenge) return jsonAnswer(400, {{"error", "invalid_grant"}});

  const std::string access = "ya29.access-" + randomText();
  // When profileInIdToken_ is false, the ID token carries no email or name claims, and the app can
  // get them only from userinfo.
  const std::string id = IdToken(profileInIdToken_);
  accessTokens_.push_back(access);
  idTokens_.push_back(id);
  return jsonAnswer(200, {{"access_token", QString::fromStdString(access)},
                          {"id_token", QString::fromStdString(id)},
                          {"token_type", "Bearer"},
                          {"expires_in", 3599},
                          {"scope", "openid https://www.googleapis.com/auth/userinfo.email"}});
}

TestServer::ScriptedResponse FakeGoogleProvider::UserInfo(const LoggedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string header = request.Header("authorization");
  // A header without the "Bearer " prefix gives an empty token, which no issued access token
  // equals, so it gets 401. Every token issued by Token stays valid for the provider's whole life.
  const std::string token = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
  if (std::find(accessTokens_.begin(), accessTokens_.end(), token) == accessTokens_.end()) {
    return jsonAnswer(401, {{"error", "invalid_token"}});
  }
  return jsonAnswer(200, {{"sub", QString::fromStdString(user_.sub)},
                          {"email", QString::fromStdString(user_.email)},
                          {"email_verified", true},
                          {"name", QString::fromStdString(user_.name)},
                          {"given_name", QString::fromStdString(user_.givenName)},
                          {"family_name", QString::fromStdString(user_.familyName)}});
}

std::vector<std::string> FakeGoogleProvider::IssuedCodes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return codes_;
}
std::vector<std::string> FakeGoogleProvider::IssuedAccessTokens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accessTokens_;
}
std::vector<std::string> FakeGoogleProvider::IssuedIdTokens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idTokens_;
}
std::vector<std::map<std::string, std::string>> FakeGoogleProvider::TokenRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tokenRequests_;
}
// Taken from the test server's request log for the path, not from this class's own records.
std::vector<LoggedRequest> FakeGoogleProvider::UserInfoRequests() const { return server_.RequestsFor("/userinfo"); }

}  // namespace testsupport
