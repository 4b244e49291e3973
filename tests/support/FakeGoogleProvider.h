#pragma once

// A stand-in for Google's OAuth endpoints over HTTPS on 127.0.0.1 (the test CA's certificate): the
// token endpoint checks the code, the redirect URI, the client and the PKCE verifier as Google does
// and hands out an access token and an ID token; the userinfo endpoint answers for its access
// token. The authorization step is played by `Browse`, which stands in for the user's browser: it
// checks the authorization URL, consents (or not), and delivers the answer to the program's
// loopback listener.

#include "TestServer.h"

#include <QJsonObject>

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakeGoogleProvider {
 public:
  struct User {
    std::string sub = "108234567890123456789";
    std::string email = "ada@example.com";
    std::string name = "Ada Lovelace";
    std::string givenName = "Ada";
    std::string familyName = "Lovelace";
  };

  // What the browser does with an authorization URL.
  enum class Consent {
    approve,        // the answer carries a code and the request's state
    deny,           // error=access_denied with the request's state
    wrongState,     // a code, with a state the program never sent
    wrongVerifier,  // a code whose challenge is not the program's: the token request must fail
  };

  static constexpr const char* kClientId = "test-client.apps.example";

  FakeGoogleProvider();
  ~FakeGoogleProvider();
  bool Start();
  void Stop();
  std::string AuthorizationEndpoint() const;
  std::string TokenEndpoint() const;
  std::string UserInfoEndpoint() const;
  TestServer& Server() { return server_; }

  void SetUser(User user);
  // The client secret the token endpoint demands ("" : none).
  void SetClientSecret(const std::string& secret);
  // Whether the ID token carries the profile claims (email, names); without them the program has
  // to ask userinfo.
  void SetProfileInIdToken(bool included);

  // The browser: answers `authorizeUrl` as told and returns the HTTP status that the program's
  // listener answered (-1 when the URL was refused here or the listener could not be reached).
  std::future<int> Browse(const std::string& authorizeUrl, Consent consent = Consent::approve);
  // Why the last Browse refused its URL ("" when it did not).
  std::string LastRefusal() const;

  // What was handed out, for tests that look for secrets.
  std::vector<std::string> IssuedCodes() const;
  std::vector<std::string> IssuedAccessTokens() const;
  std::vector<std::string> IssuedIdTokens() const;
  // The form fields of each token request.
  std::vector<std::map<std::string, std::string>> TokenRequests() const;
  std::vector<LoggedRequest> UserInfoRequests() const;

  static std::string Base64Url(const std::string& bytes);
  static std::string Challenge(const std::string& verifier);

 private:
  struct Grant {
    std::string challenge, redirectUri, clientId;
    bool used = false;
  };
  TestServer::ScriptedResponse Token(const LoggedRequest& request);
  TestServer::ScriptedResponse UserInfo(const LoggedRequest& request);
  std::string IdToken(bool withProfile) const;

  TestServer server_;
  mutable std::mutex mutex_;
  User user_;
  std::string clientSecret_;
  bool profileInIdToken_ = true;
  std::map<std::string, Grant> grants_;  // by code
  std::vector<std::string> codes_, accessTokens_, idTokens_;
  std::vector<std::map<std::string, std::string>> tokenRequests_;
  std::string refusal_;
};

}  // namespace testsupport
