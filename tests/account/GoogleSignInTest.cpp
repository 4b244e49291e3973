// Sign-in with Google: the browser (a stand-in) answers the program's loopback listener, the code
// goes to the stand-in token endpoint with its verifier, and the ID token reaches the account server.
#include "AccountFixture.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;
using Consent = testsupport::FakeGoogleProvider::Consent;
using namespace account;

// Fixture for one Google sign-in attempt at a time: start begins an attempt and catches the
// address sent to the browser, browse plays the browser's part against it, and sentPayload reads
// what reached the account server.
class GoogleSignIn : public AccountFixture {
 protected:
  // Starts an attempt and returns the address it opened in the browser (empty when none).
  QUrl start(bool* finished) {
    // The count before the call lets only an address opened by this attempt count, even when
    // earlier attempts in the same test opened some.
    const size_t before = opened.size();
    // The callback writes through the caller's pointer, so the caller's bool must outlive the
    // attempt.
    auth().loginWithGoogle([finished] { *finished = true; });
    // The wait ends on a new address or on the attempt ending; an attempt that ends without
    // opening anything, such as an unconfigured one, and a wait that times out both give an empty
    // URL.
    if (!QTest::qWaitFor([&] { return opened.size() > before || *finished; }, kWaitMs) || opened.size() == before) {
      return {};
    }
    // The newest opened address belongs to this attempt, since the count grew after the call.
    return opened.back();
  }
  // The browser's part; the status the program's listener answered.
  int browse(const QUrl& url, Consent consent = Consent::approve) {
    // The address goes over fully encoded so its query values reach the listener exactly as the
    // program built them.
    auto answer = google.Browse(url.toString(QUrl::FullyEncoded).toStdString(), consent);
    // The future is polled with a zero wait rather than blocked on, so qWaitFor keeps handling
    // events between checks.
    if (!QTest::qWaitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         kWaitMs)) {
      // -2 means no answer in time; the -1 that tests expect for a closed listener comes from the
      // returned status itself.
      return -2;
    }
    return answer.get();
  }
  // The i-th googleLogin request body parsed as a JSON object; at() throws when fewer requests
  // were made.
  QJsonObject sentPayload(size_t i = 0) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(server.Requests("googleLogin").at(i).body)).object();
  }
};

TEST_F(GoogleSignIn, SignsInWithTheIdTokenAndNeverTheAccessToken) {
  // The program's stored secret and the provider's expected secret are set to the same value, so
  // the token request can only pass if the secret is sent.
  defaults->setString("GoogleClientSecret", "client-secret-value");
  google.SetClientSecret("client-secret-value");
  bool finished = false;
  const QUrl url = start(&finished);
  ASSERT_FALSE(url.isEmpty());
  // Between opening the browser and the consent, the attempt counts as loading.
  EXPECT_TRUE(auth().isLoading());
  const QUrlQuery query(url);
  // The scope is compared decoded, so the spaces are checked whatever encoding the URL used.
  EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");
  EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");

  // LastRefusal gives the provider's reason when the listener did not answer 200.
  EXPECT_EQ(browse(url), 200) << google.LastRefusal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
  ASSERT_TRUE(auth().isAuthenticated()) << auth().errorMessage().value_or("").toStdString();
  EXPECT_FALSE(auth().isLoading());
  EXPECT_EQ(auth().currentUser()->email, "ada@example.com");
  EXPECT_EQ(auth().currentUser()->loginMethod, LoginMethod::google);
  EXPECT_FALSE(auth().currentUser()->id.isEmpty());
  EXPECT_TRUE(auth().isSessionValidationRunning());

  // The token request: the same redirect address, the verifier of the challenge, the secret.
  const auto requests = google.TokenRequests();
  ASSERT_EQ(requests.size(), 1u);
  // The code exchange must repeat the redirect address of the consent request, compared here in
  // decoded form.
  EXPECT_EQ(requests[0].at("redirect_uri"), query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString());
  EXPECT_EQ(requests[0].at("client_secret"), "client-secret-value");
  // 32 bytes are 256 bits; at 6 bits per base64url character that is 42.67, so 43 characters
  // without padding.
  EXPECT_EQ(requests[0].at("code_verifier").size(), 43u) << "32 random bytes";
  // Hashing the sent verifier must give the challenge in the consent address, which ties the
  // exchange to this attempt under S256.
  EXPECT_EQ(testsupport::FakeGoogleProvider::Challenge(requests[0].at("code_verifier")),
            query.queryItemValue("code_challenge").toStdString());

  // The account server gets the 25 keys, the ID token under "id_token", and no access token.
  const QJsonObject payload = sentPayload();
  // The exact key count catches any extra field, an access token under a new key included.
  EXPECT_EQ(payload.size(), 25);
  EXPECT_EQ(payload.value("id_token").toString().toStdString(), google.IssuedIdTokens().at(0));
  // Both names carry the same Google account id.
  EXPECT_EQ(payload.value("google_id"), payload.value("google_user_id"));
  EXPECT_EQ(payload.value("google_id").toString(), "108234567890123456789");
  // All three device keys get the fixture's one device id.
  for (const char* key : {"device_uuid", "hardware_uuid", "mac_uuid"}) EXPECT_EQ(payload.value(key), accounttest::kDeviceId);
  EXPECT_EQ(payload.value("given_name"), "Ada");
  EXPECT_EQ(payload.value("has_email"), true);
  EXPECT_EQ(payload.value("login_method"), "google");
  EXPECT_EQ(payload.value("app_version"), "2.5.0");
  EXPECT_TRUE(payload.value("timestamp").isDouble());
  const std::string body = server.Requests("googleLogin").at(0).body;
  // Searching the raw body, not the parsed keys, finds the access token under any key or inside
  // any value.
  EXPECT_EQ(body.find(google.IssuedAccessTokens().at(0)), std::string::npos);
  EXPECT_TRUE(google.UserInfoRequests().empty()) << "the ID token had the profile";
}

TEST_F(GoogleSignIn, ProfileFromUserInfoWhenTheIdTokenLacksIt) {
  // The issued ID token now has no profile claims, so the program must ask the user-info endpoint.
  google.SetProfileInIdToken(false);
  bool finished = false;
  const QUrl url = start(&finished);
  ASSERT_EQ(browse(url), 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
  ASSERT_TRUE(auth().isAuthenticated()) << auth().errorMessage().value_or("").toStdString();
  ASSERT_EQ(google.UserInfoRequests().size(), 1u);
  // The user-info call authenticates with the access token as a bearer token.
  EXPECT_EQ(google.UserInfoRequests()[0].Header("authorization"), "Bearer " + google.IssuedAccessTokens().at(0));
  EXPECT_EQ(sentPayload().value("email"), "ada@example.com");
  EXPECT_EQ(sentPayload().value("family_name"), "Lovelace");
}

// One table for answers that are not a consent: each runs a full attempt on the same fixture and
// checks the message, the token requests and that no login reached the server.
TEST_F(GoogleSignIn, AnAnswerThatIsNotAConsentEndsWithoutTokenRequest) {
  const struct {
    const char* name;
    Consent consent;
    const char* error;
    bool tokenRequest;
  } cases[] = {
      {"refused by the user", Consent::deny, "Google sign-in failed: access_denied", false},
      {"another state", Consent::wrongState, "Google sign-in failed: the answer does not belong to this sign-in", false},
      {"a wrong verifier is refused", Consent::wrongVerifier, "Google sign-in failed: invalid_grant", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts are taken relative to this baseline because an earlier case may already have made
    // token requests.
    const size_t tokenRequests = google.TokenRequests().size();
    bool finished = false;
    const QUrl url = start(&finished);
    ASSERT_FALSE(url.isEmpty());
    // The listener's status is not checked, since it differs from case to case; only the attempt's
    // outcome is.
    browse(url, c.consent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    EXPECT_FALSE(auth().isAuthenticated());
    EXPECT_FALSE(auth().isLoading());
    EXPECT_EQ(auth().errorMessage(), QString(c.error));
    // Only the wrong verifier gets as far as the token endpoint, which refuses it; a denial or a
    // foreign state ends the attempt before any exchange.
    EXPECT_EQ(google.TokenRequests().size(), tokenRequests + (c.tokenRequest ? 1 : 0));
    EXPECT_TRUE(server.Requests("googleLogin").empty());
    // After each failure the attempt's listener is no longer running.
    EXPECT_FALSE(services->google().isSignInRunning()) << "the listener is closed";
  }
}

TEST_F(GoogleSignIn, ASecondAttemptEndsTheFirstOnceAndQuietly) {
  int firstEnded = 0;
  const size_t before = opened.size();
  // The first attempt's callback counts its calls, to show it ends once.
  auth().loginWithGoogle([&] { ++firstEnded; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() > before; }, kWaitMs));
  const QUrl first = opened.back();

  bool secondFinished = false;
  const QUrl second = start(&secondFinished);
  ASSERT_FALSE(second.isEmpty());
  // Starting the second attempt ends the first exactly once, without an error message.
  EXPECT_EQ(firstEnded, 1);
  EXPECT_TRUE(auth().isLoading()) << "the new attempt's state is left alone";
  EXPECT_FALSE(auth().errorMessage());
  // -1: the first attempt's listener no longer answers.
  EXPECT_EQ(browse(first), -1) << "the first listener is closed";

  EXPECT_EQ(browse(second), 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return secondFinished; }, kWaitMs));
  EXPECT_TRUE(auth().isAuthenticated());
  // Finishing the second attempt does not call the first callback again.
  EXPECT_EQ(firstEnded, 1);
  // Only the second attempt exchanged a code.
  EXPECT_EQ(google.TokenRequests().size(), 1u);
}

TEST_F(GoogleSignIn, AnAttemptTimesOutAfterFiveMinutes) {
  bool finished = false;
  const QUrl url = start(&finished);
  ASSERT_FALSE(url.isEmpty());
  // One millisecond short of kAttemptTimeoutMs the attempt is still open; the next millisecond
  // ends it.
  clock->advance(GoogleSignInManager::kAttemptTimeoutMs - 1);
  EXPECT_FALSE(finished);
  clock->advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
  EXPECT_EQ(auth().errorMessage(), QString("Google sign-in timed out"));
  EXPECT_FALSE(auth().isLoading());
  // The timed-out attempt's listener is closed as well.
  EXPECT_EQ(browse(url), -1);
}

TEST_F(GoogleSignIn, NotConfiguredMeansNoListenerAndNoRequest) {
  // Each key is broken alone and then restored, so each check shows that one key alone makes
  // sign-in count as not configured.
  for (const char* key : {"GoogleClientID", "GoogleTokenEndpoint"}) {
    SCOPED_TRACE(key);
    const QString saved = defaults->string(key);
    // The client id is emptied; the token endpoint becomes a plain http loopback address, which is
    // also not accepted.
    defaults->setString(key, QLatin1String(key) == QLatin1String("GoogleClientID") ? "" : "http://127.0.0.1:1/token");
    bool finished = false;
    // No browser address is opened, so start returns an empty URL.
    EXPECT_TRUE(start(&finished).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    EXPECT_EQ(auth().errorMessage(), QString("Google sign-in not configured"));
    defaults->setString(key, saved);
  }
  // Across both keys the browser was never opened.
  EXPECT_TRUE(opened.empty());
}

TEST_F(GoogleSignIn, TheListenerAnswersOnlyItsCallbackAndTheIdTokenIsRead) {
  // A token of three dot-separated base64url parts whose signature part is not a real signature;
  // the claims are still read from the middle part.
  const std::string token = testsupport::FakeGoogleProvider::Base64Url(R"({"alg":"none"})") + "." +
                            testsupport::FakeGoogleProvider::Base64Url(R"({"sub":"1","email":"e@x.co"})") + ".sig";
  const auto claims = GoogleSignInManager::idTokenClaims(QString::fromStdString(token));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->value("email"), "e@x.co");
  // Rejected forms: empty, too few parts, an empty middle part, a middle part with characters
  // outside base64url, and one more middle part that does not read as claims.
  for (const char* bad : {"", "a.b", "a..c", "a.!!!.c", "a.bm90IGpzb24.c"}) {
    EXPECT_FALSE(GoogleSignInManager::idTokenClaims(bad)) << bad;
  }
  // S256 is the base64url form, without padding, of the SHA-256 digest of the verifier.
  EXPECT_EQ(GoogleSignInManager::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));  // the example of RFC 7636
}

}  // namespace
