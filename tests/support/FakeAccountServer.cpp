/*
 * Fakes the account service over the TestServer: four paths share one script, and the action comes
 * from the path or from the "action=" query of /api.php. Each request passes through Answer, which
 * may block while its action is held, then Handle builds a JSON reply from in-memory accounts and
 * tokens under `mutex_`. Tests can replace any action's reply, force the session-check body, and
 * hold or release actions to control when answers go out. Stop wakes every held request so no
 * handler stays blocked.
 */
#include "FakeAccountServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace testsupport {
namespace {

std::string json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A body that is not a JSON object gives an empty object, so every field reads as an empty string.
QJsonObject bodyOf(const LoggedRequest& request) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Without a "Bearer " prefix the token is empty, which matches no issued token.
std::string bearerOf(const LoggedRequest& request) {
  const std::string header = request.Header("authorization");
  return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
}

FakeAccountServer::Reply ok(const QJsonObject& body) { return {200, json(body), {}}; }
FakeAccountServer::Reply status(int code, const QJsonObject& body) { return {code, json(body), {}}; }

}  // namespace

FakeAccountServer::FakeAccountServer() : server_(TestServer::Options{true, 0, "127.0.0.1", false}) {}

FakeAccountServer::~FakeAccountServer() { Stop(); }

// `stopping_` is cleared so holds block again after a restart. Every path gets the same script,
// and the action is decided per request.
bool FakeAccountServer::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  for (const char* path : {"/api/auth/login", "/api/auth/register", "/api/user/stats", "/api.php"}) {
    server_.SetScript(path, [this](const LoggedRequest& request) { return Answer(ActionOf(request), request); });
  }
  return server_.Start();
}

// The flag is set under the lock before notifying, so held requests waiting in Answer wake and
// finish while the server stops.
void FakeAccountServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  server_.Stop();
}

std::string FakeAccountServer::Origin() const { return "https://127.0.0.1:" + std::to_string(server_.Port()); }

std::string FakeAccountServer::ActionOf(const LoggedRequest& request) {
  if (request.path == "/api/auth/login") return "login";
  if (request.path == "/api/auth/register") return "register";
  if (request.path == "/api/user/stats") return "stats";
  const std::string prefix = "action=";
  // Only a query that starts with "action=" counts: "action=logout" gives "logout", while
  // "x=1&action=logout" gives "", which Handle answers as an unknown action.
  return request.query.rfind(prefix, 0) == 0 ? request.query.substr(prefix.size()) : std::string();
}

FakeAccountServer::Account FakeAccountServer::AddAccount(const std::string& email, const std::string& password,
                                                         const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding an email a second time replaces that account with a new id.
  Account account{std::to_string(nextId_++), email, password, name, ""};
  accounts_[email] = account;
  return account;
}

std::vector<FakeAccountServer::Account> FakeAccountServer::Accounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Account> out;
  for (const auto& [email, account] : accounts_) out.push_back(account);
  return out;
}

// A stored reply answers that action before any method or body check in Handle.
void FakeAccountServer::SetReply(const std::string& action, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[action] = std::move(reply);
}

void FakeAccountServer::ClearReply(const std::string& action) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.erase(action);
}

void FakeAccountServer::SetSessionVerdict(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  verdict_ = body;
}

void FakeAccountServer::HoldSessionChecks() { Hold("validateSession"); }
void FakeAccountServer::ReleaseSessionChecks() { Release("validateSession"); }
size_t FakeAccountServer::HeldSessionChecks() const { return Held("validateSession"); }

void FakeAccountServer::Hold(const std::string& action) {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_.insert(action);
}

// Bumping the generation wakes requests held before this call even if Hold is called again right
// away. Later requests pass while the action is not held.
void FakeAccountServer::Release(const std::string& action) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_.erase(action);
    ++holdGeneration_[action];
  }
  released_.notify_all();
}

// The number of requests of that action blocked in Answer right now.
size_t FakeAccountServer::Held(const std::string& action) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = held_.find(action);
  return it == held_.end() ? 0 : it->second;
}

// Logged-out tokens are gone from this set, while IssuedTokens keeps every token in issue order.
std::set<std::string> FakeAccountServer::ActiveTokens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> out;
  for (const auto& [token, email] : tokens_) out.insert(token);
  return out;
}

std::vector<std::string> FakeAccountServer::IssuedTokens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return issued_;
}

// Filters all logged requests, across paths, by the action they resolve to.
std::vector<LoggedRequest> FakeAccountServer::Requests(const std::string& action) const {
  std::vector<LoggedRequest> out;
  for (const LoggedRequest& request : server_.Requests()) {
    if (ActionOf(request) == action) out.push_back(request);
  }
  return out;
}

// Called from Handle with `mutex_` held. The number is the count issued so far plus one, followed
// by 48 random bits, so the third token starts "acct-3-".
std::string FakeAccountServer::NewToken(const std::string& email) {
  const std::string token = "acct-" + std::to_string(issued_.size() + 1) + "-" +
                            std::to_string(QRandomGenerator::global()->generate64() & 0xffffffffffffULL);
  tokens_[token] = email;
  issued_.push_back(token);
  return token;
}

TestServer::ScriptedResponse FakeAccountServer::Answer(const std::string& action, const LoggedRequest& request) {
  {
    // The wait releases `mutex_`, and the lock is dropped before Handle takes it again. A held
    // request ends its wait on a Release of its action or on Stop.
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_.count(action) > 0) {
      ++held_[action];
      const uint64_t generation = holdGeneration_[action];
      released_.wait(lock, [&] { return stopping_ || holdGeneration_[action] != generation; });
      --held_[action];
    }
  }
  const Reply reply = Handle(action, request);
  TestServer::ScriptedResponse out;
  out.status = reply.status;
  out.headers = reply.headers;
  out.headers.emplace_back("Content-Type", "application/json");
  // The length is that of the body as sent, including canned replies.
  out.headers.emplace_back("Content-Length", std::to_string(reply.body.size()));
  out.body = reply.body;
  return out;
}

FakeAccountServer::Reply FakeAccountServer::Handle(const std::string& action, const LoggedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = replies_.find(action); it != replies_.end()) return it->second;
  // Without a canned reply only POST is served. Other methods get 405.
  if (request.method != "POST") return status(405, {{"success", false}, {"error", "Method not allowed"}});
  const QJsonObject body = bodyOf(request);
  auto serverUser = [](const Account& a) {
    return QJsonObject{{"id", QString::fromStdString(a.id)},
                       {"name", QString::fromStdString(a.name)},
                       {"email", QString::fromStdString(a.email)},
                       {"createdAt", "2024-01-15T10:30:00Z"},
                       {"lastLoginAt", "2024-03-01T13:30:00+03:00"},
                       {"deviceUUID", QString::fromStdString(a.deviceUUID)}};
  };

  // Register with a known email answers 200 with success false, and login with an unknown email or
  // wrong password answers 401. Both record the device id sent and issue a fresh token.
  if (action == "register" || action == "login") {
    const std::string email = body.value("email").toString().toStdString();
    const std::string password = body.value("password").toString().toStdString();
    auto found = accounts_.find(email);
    if (action == "register") {
      if (found != accounts_.end()) return ok({{"success", false}, {"error", "Email already exists"}});
      Account account{std::to_string(nextId_++), email, password, body.value("name").toString().toStdString(), ""};
      found = accounts_.emplace(email, account).first;
    } else if (found == accounts_.end() || found->second.password != password) {
      return status(401, {{"success", false}, {"error", "Invalid credentials"}});
    }
    found->second.deviceUUID = body.value("deviceUUID").toString().toStdString();
    const std::string token = NewToken(email);
    return ok({{"success", true},
               {"data", QJsonObject{{"success", true},
                                    {"user", serverUser(found->second)},
                                    {"token", QString::fromStdString(token)},
                                    {"message", "Welcome"}}}});
  }
  if (action == "stats") {
    const std::string userId = body.value("userId").toString().toStdString();
    // Looks the account up by id, scanning all accounts. An unknown id answers 404.
    for (const auto& [email, account] : accounts_) {
      if (account.id == userId) {
        return ok({{"success", true},
                   {"data", QJsonObject{{"totalDownloads", 12},
                                        {"downloadsThisMonth", 5},
                                        {"downloadsToday", 2},
                                        {"joinDate", 725760000},
                                        {"lastActivity", 730000000.5}}}});
      }
    }
    return status(404, {{"success", false}, {"error", "User not found"}});
  }
  if (action == "validateSession") {
    // A forced verdict is returned verbatim, whatever token was sent.
    if (!verdict_.empty()) return {200, verdict_, {}};
    const bool valid = tokens_.count(body.value("token").toString().toStdString()) > 0;
    return ok({{"success", true},
               {"data", valid ? QJsonObject{{"valid", true}} : QJsonObject{{"valid", false}, {"reason", "Session expired"}}}});
  }
  if (action == "updateProfile") {
    auto token = tokens_.find(bearerOf(request));
    if (token == tokens_.end()) return status(401, {{"success", false}, {"error", "Unauthorized"}});
    Account& account = accounts_[token->second];
    const QString first = body.value("first_name").toString();
    const QString last = body.value("last_name").toString();
    // The name is first and last joined by a space and trimmed, so "Ann" with an empty last name
    // gives "Ann".
    account.name = (first + " " + last).trimmed().toStdString();
    return ok({{"success", true},
               {"data", QJsonObject{{"success", true},
                                    {"message", "Profile updated"},
                                    {"user", QJsonObject{{"id", QString::fromStdString(account.id)},
                                                         {"first_name", first},
                                                         {"last_name", last},
                                                         {"name", QString::fromStdString(account.name)}}}}}});
  }
  if (action == "googleLogin") {
    // The token must be a non-empty string. An unknown email creates an account without a
    // password.
    if (!body.value("id_token").isString() || body.value("id_token").toString().isEmpty()) {
      return ok({{"success", false}, {"error", "Missing ID token"}});
    }
    const std::string email = body.value("email").toString().toStdString();
    auto found = accounts_.find(email);
    if (found == accounts_.end()) {
      Account account{std::to_string(nextId_++), email, "", body.value("name").toString().toStdString(), ""};
      found = accounts_.emplace(email, account).first;
    }
    // This action reads "device_uuid" and returns the user id as a number, unlike login's
    // "deviceUUID" and string id.
    found->second.deviceUUID = body.value("device_uuid").toString().toStdString();
    const std::string token = NewToken(email);
    return ok({{"success", true},
               {"token", QString::fromStdString(token)},
               {"user", QJsonObject{{"id", std::stoi(found->second.id)},
                                    {"email", QString::fromStdString(email)},
                                    {"name", QString::fromStdString(found->second.name)}}}});
  }
  if (action == "forgot-password") {
    const bool known = accounts_.count(body.value("email").toString().toStdString()) > 0;
    if (!known) return ok({{"success", false}, {"message", "Email not registered"}});
    return ok({{"success", true}, {"message", "Reset email sent"}, {"resetLink", kResetLink}});
  }
  if (action == "logout") {
    // The token is erased, so a second logout with it answers 401.
    if (tokens_.erase(bearerOf(request)) == 0) return status(401, {{"success", false}, {"error", "Unauthorized"}});
    return ok({{"success", true}});
  }
  if (action == "update-device-uuid") {
    // This action takes the token from the body, not the authorization header.
    auto token = tokens_.find(body.value("token").toString().toStdString());
    if (token == tokens_.end()) return status(401, {{"success", false}, {"error", "Unauthorized"}});
    accounts_[token->second].deviceUUID = body.value("deviceUUID").toString().toStdString();
    return ok({{"success", true}});
  }
  // Any other action, including an empty one, answers 404.
  return status(404, {{"success", false}, {"error", "Unknown action"}});
}

}  // namespace testsupport
