#pragma once

// A stand-in for the account server over HTTPS on 127.0.0.1 (the test CA's certificate), served by
// the loopback test server. It keeps accounts and their tokens and answers every request of the two
// account clients as the real server would, unless a test sets a reply of its own for an action.
// Session checks can be held back until the test lets them through.

#include "TestServer.h"

#include <QJsonObject>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class FakeAccountServer {
 public:
  // The actions, by the name the tests use: "login", "register", "stats" (under "/api"), and
  // "validateSession", "updateProfile", "googleLogin", "forgot-password", "logout",
  // "update-device-uuid" (under "/api.php?action=").
  struct Reply {
    Reply(int status = 200, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type and Content-Length
  };

  struct Account {
    std::string id, email, password, name, deviceUUID;
  };

  FakeAccountServer();
  ~FakeAccountServer();
  bool Start();
  void Stop();
  // "https://127.0.0.1:<port>"
  std::string Origin() const;
  TestServer& Server() { return server_; }

  Account AddAccount(const std::string& email, const std::string& password, const std::string& name);
  std::vector<Account> Accounts() const;

  // A fixed answer for one action, in place of the server's own, until cleared.
  void SetReply(const std::string& action, Reply reply);
  void ClearReply(const std::string& action);

  // The verdict of every session check that is not held (a JSON body); by default a token in use
  // is valid ({"success":true,"data":{"valid":true}}) and any other is not.
  void SetSessionVerdict(const std::string& body);
  // Holds session checks back until ReleaseSessionChecks (or Stop).
  void HoldSessionChecks();
  void ReleaseSessionChecks();
  size_t HeldSessionChecks() const;
  // The same for any action: its requests wait (unanswered) until it is released, or Stop.
  void Hold(const std::string& action);
  void Release(const std::string& action);
  size_t Held(const std::string& action) const;

  // Tokens handed out and not signed out.
  std::set<std::string> ActiveTokens() const;
  std::vector<std::string> IssuedTokens() const;
  // The reset link of the password-reset answers (a secret that must never appear anywhere).
  static constexpr const char* kResetLink = "https://reset.invalid/reset?key=RESET-LINK-SECRET-7f3a";

  // Requests for one action, in arrival order.
  std::vector<LoggedRequest> Requests(const std::string& action) const;

 private:
  TestServer::ScriptedResponse Answer(const std::string& action, const LoggedRequest& request);
  Reply Handle(const std::string& action, const LoggedRequest& request);
  std::string NewToken(const std::string& email);
  static std::string ActionOf(const LoggedRequest& request);

  TestServer server_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> holding_;
  bool stopping_ = false;
  std::map<std::string, size_t> held_;
  std::map<std::string, uint64_t> holdGeneration_;  // by action: one more at each release
  std::map<std::string, Account> accounts_;  // by e-mail
  std::map<std::string, std::string> tokens_;  // token -> e-mail, while active
  std::vector<std::string> issued_;
  std::map<std::string, Reply> replies_;
  std::string verdict_;
  int nextId_ = 100;
};

}  // namespace testsupport
