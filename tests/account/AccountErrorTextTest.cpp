// What a failed sign-in, registration, Google sign-in or reset request tells the user: the server's
// own "error" (else "message") whatever the status, else the operation's own words; never a raw
// body or a decoder's message.
#include "AccountFixture.h"

#include <chrono>
#include <future>

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;
using Reply = testsupport::FakeAccountServer::Reply;

// Fallback text expected for a failed sign-in when the reply carries no usable "error" or
// "message". The comparison is exact, so this must match the manager's own text character for
// character.
const QString kLoginFailed = QStringLiteral("فشل في تسجيل الدخول. تحقق من بياناتك وحاول مرة أخرى.");
const QString kRegistrationFailed = QStringLiteral("فشل في إنشاء الحساب. تحقق من بياناتك وحاول مرة أخرى.");
// A body that is not JSON. It is used with both 500 and 200 replies, to check that a non-JSON body
// never reaches the user whatever the status.
const char* const kHtml = "<html><body><h1>502 Bad Gateway</h1></body></html>";

class AccountErrorTexts : public AccountFixture {
 protected:
  enum class Operation { login, registration, google, reset };

  // Gives the action key that the canned reply is filed under. SetReply and ClearReply both go
  // through this, so the two always name the same action. The final return is reached only for a
  // value outside the four enumerators.
  static const char* actionOf(Operation op) {
    switch (op) {
      case Operation::login: return "login";
      case Operation::registration: return "register";
      case Operation::google: return "googleLogin";
      case Operation::reset: return "forgot-password";
    }
    return "";
  }

  // Runs the operation against `reply` and returns the manager's error text.
  std::optional<QString> failWith(Operation op, const Reply& reply) {
    // The reply is set before the operation starts, so the operation's first request already meets
    // it.
    server.SetReply(actionOf(op), reply);
    std::future<int> browsed;  // the browser's part of a Google sign-in, answered by the event loop
    // The done callback sets this flag. Each qWaitFor polls it while the event loop runs the
    // request.
    bool finished = false;
    auto done = [&finished] { finished = true; };
    switch (op) {
      case Operation::login: auth().login("ada@example.com", "correct horse", done); break;
      case Operation::registration: auth().registerUser("ada@example.com", "correct horse", "Ada", done); break;
      case Operation::reset: auth().forgotPassword("ada@example.com", done); break;
      case Operation::google: {
        // Counts the addresses opened so far. A new entry then means that this attempt asked for a
        // browser.
        const size_t before = opened.size();
        auth().loginWithGoogle(done);
        // Waits for either a browser request or an early end, since a Google attempt may finish
        // before it opens anything. A timeout returns a text that matches no expected message, so
        // the case fails with a readable value.
        if (!QTest::qWaitFor([&] { return opened.size() > before || finished; }, kWaitMs)) return "no browser";
        // Browse answers the address in the background and returns a future. The future is valid
        // only when an address was actually opened.
        if (opened.size() > before) browsed = google.Browse(opened.back().toString(QUrl::FullyEncoded).toStdString());
        break;
      }
    }
    // Like the other early returns, this is an unmistakable text, so a hang shows up as a mismatch
    // rather than as a stuck test.
    if (!QTest::qWaitFor([&] { return finished; }, kWaitMs)) return "did not end";
    // For a Google case, also waits for the browser's part to finish. That way no browse from this
    // case is still running when the next case starts.
    if (browsed.valid() &&
        !QTest::qWaitFor([&] { return browsed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kWaitMs)) {
      return "the browser did not end";
    }
    // Reached only after a full run. It removes this action's canned reply before the manager's
    // error text is read.
    server.ClearReply(actionOf(op));
    // This is a std::optional. A run that records no error yields nullopt, which fails the
    // comparison just as a wrong text would.
    return auth().errorMessage();
  }
};

TEST_F(AccountErrorTexts, TheServersOwnWordsElseTheOperationsFallback) {
  using Op = Operation;
  const struct {
    const char* name;
    Op op;
    Reply reply;
    QString expected;
  } cases[] = {
      {"sign-in, 401 with error", Op::login, {401, R"({"success":false,"error":"Invalid e-mail or password"})"},
       "Invalid e-mail or password"},
      {"sign-in, 200 success false with error", Op::login, {200, R"({"success":false,"error":"Account locked"})"},
       "Account locked"},
      {"sign-in, 403 with message", Op::login, {403, R"({"message":"Too many attempts"})"}, "Too many attempts"},
      {"sign-in, 500 with HTML", Op::login, {500, kHtml}, kLoginFailed},
      {"sign-in, 200 not a reply", Op::login, {200, R"({"success":true,"user":{"id":7},"token":"t"})"}, kLoginFailed},
      {"sign-in, 200 empty", Op::login, {200, ""}, kLoginFailed},
      {"registration, 409 with error", Op::registration, {409, R"({"success":false,"error":"E-mail taken"})"},
       "E-mail taken"},
      {"registration, 403 with message", Op::registration, {403, R"({"message":"Closed"})"}, "Closed"},
      {"registration, 500 with HTML", Op::registration, {500, kHtml}, kRegistrationFailed},
      {"Google, 401 with error", Op::google, {401, R"({"error":"Token rejected"})"}, "Token rejected"},
      {"Google, 200 success false with message", Op::google, {200, R"({"success":false,"message":"No account"})"},
       "No account"},
      {"Google, 500 with HTML", Op::google, {500, kHtml}, "Google login failed"},
      {"Google, 200 with HTML", Op::google, {200, kHtml}, "Google login failed"},
      {"reset, 401 with error", Op::reset, {401, R"({"success":false,"error":"Unknown e-mail"})"}, "Unknown e-mail"},
      {"reset, 200 success false with error", Op::reset, {200, R"({"success":false,"error":"Try later"})"},
       "Try later"},
      {"reset, 403 with message", Op::reset, {403, R"({"message":"Blocked"})"}, "Blocked"},
      {"reset, 500 with HTML", Op::reset, {500, kHtml}, "Failed to send reset email"},
      {"reset, 200 not JSON", Op::reset, {200, kHtml}, "Failed to send reset email"},
  };
  // All cases share one fixture and one manager, in table order. Each case must therefore end with
  // the manager signed out, including the 200 replies.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are wrapped in optionals, so a missing message and a wrong one both fail here.
    EXPECT_EQ(failWith(c.op, c.reply), std::optional<QString>(c.expected));
    EXPECT_FALSE(auth().isAuthenticated());
  }
}

TEST_F(AccountErrorTexts, ATransferErrorKeepsItsDescription) {
  // With the server stopped, the login request fails in transport before any HTTP status or body
  // exists.
  server.Stop();  // nothing answers on the server's port now
  bool finished = false;
  auth().login("ada@example.com", "correct horse", [&] { finished = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
  // A message must exist before it is dereferenced on the next two lines.
  ASSERT_TRUE(auth().errorMessage());
  // The transfer's own description is kept. The login fallback is not put in its place, and an
  // empty text is not accepted either.
  EXPECT_NE(*auth().errorMessage(), kLoginFailed);
  EXPECT_FALSE(auth().errorMessage()->isEmpty());
}

}  // namespace
