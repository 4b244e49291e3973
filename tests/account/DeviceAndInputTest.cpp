// The device identifier (derived from an injected machine id) and the checks of sign-in and
// registration input with their messages.
#include "QtTestSupport.h"
#include "TempHome.h"

#include "account/DeviceManager.h"
#include "account/LocalizationManager.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using account::DeviceManager;
using account::LocalizationManager;

// Machine ids paired with the identifiers they must give. A ends in a newline and B uses
// upper-case digits, so both trimming and case are exercised.
const QByteArray kMachineA = "0123456789abcdef0123456789abcdef\n";
const QString kDeviceA = "C88BB2E7-6267-4138-8E54-DDF0BEC9D84E";
const QByteArray kMachineB = "FFEEDDCCBBAA99887766554433221100";
const QString kDeviceB = "938ADBF3-5DA2-474B-A9B9-999935609897";

// Only 32 hexadecimal digits of either case, after trimming whitespace, give an identifier. Short,
// non-hexadecimal, dashed, all-zero and empty input give nullopt.
TEST(DeviceIdentity, MachineIdBecomesAnApplicationSpecificUuid) {
  const struct {
    QByteArray text;
    std::optional<QString> id;
  } cases[] = {
      {kMachineA, kDeviceA},
      {kMachineB, kDeviceB},  // upper-case digits read the same as lower-case ones
      {"  0123456789abcdef0123456789abcdef  ", kDeviceA},
      {"0123456789abcdef0123456789abcde", std::nullopt},   // 31 digits
      {"0123456789abcdef0123456789abcdeg", std::nullopt},  // not hexadecimal
      {"01234567-89ab-cdef-0123-456789abcdef", std::nullopt},
      {"00000000000000000000000000000000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceManager::identifierFromMachineId(c.text), c.id) << c.text.toStdString();
  }
  const QString id = *DeviceManager::identifierFromMachineId(kMachineA);
  // Lower-cased, the identifier still differs from the trimmed machine id, so it is not just that
  // id reformatted.
  EXPECT_NE(id.toLower(), QString::fromLatin1(kMachineA.trimmed())) << "the machine id itself is never the identifier";
}

// The same value as systemd's application-specific machine id, where this machine has both.
TEST(DeviceIdentity, AgreesWithSystemdOnThisMachine) {
  // Skips unless both the systemd-id128 tool and the machine id file are present. Otherwise it
  // compares with the tool's app-specific UUID for kApplicationId, upper-cased to match the
  // manager's form.
  const QString tool = QStandardPaths::findExecutable("systemd-id128");
  QFile machineId(QString::fromLatin1(DeviceManager::kMachineIdPath));
  if (tool.isEmpty() || !machineId.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no systemd-id128 or machine id";
  QProcess process;
  process.start(tool, {"machine-id", QStringLiteral("--app-specific=") + DeviceManager::kApplicationId, "--uuid"});
  ASSERT_TRUE(process.waitForFinished(10000));
  const QString expected = QString::fromLatin1(process.readAllStandardOutput()).trimmed().toUpper();
  EXPECT_EQ(DeviceManager::identifierFromMachineId(machineId.readAll()), expected);
}

// Each case sets a stored device_uuid and the sequence the machine-id source returns. A readable
// machine id replaces a different stored value, an unreadable one keeps the stored value, and with
// neither a random identifier is made and stored.
TEST(DeviceIdentity, StoredIdentifierFollowsTheMachine) {
  // The machine id each call of the source gives, in order (nothing: the file cannot be read).
  using Reads = std::vector<std::optional<QByteArray>>;
  const struct {
    const char* name;
    QString stored;  // "" : nothing stored
    Reads reads;
    bool consistency;  // ensureUUIDConsistency, else getDeviceUUID
    QString result;    // "*" : a new random identifier
    QString storedAfter;
    QString line;
  } cases[] = {
      {"machine wins over a different stored value", "OLD", {kMachineA}, false, kDeviceA, kDeviceA,
       "⚠️ Stored UUID (OLD) differs from real UUID (" + kDeviceA + ")"},
      {"a stored value differing in case only is replaced", kDeviceA.toLower(), {kMachineA}, false, kDeviceA, kDeviceA,
       "🔄 Updating stored UUID to real hardware UUID"},
      {"nothing stored", "", {kMachineA}, false, kDeviceA, kDeviceA, ""},
      {"unreadable machine id keeps the stored value", "STORED", {std::nullopt, std::nullopt}, true, "STORED", "STORED",
       "⚠️ Could not verify hardware UUID, using stored UUID"},
      {"nothing at all makes a random identifier", "", {std::nullopt, std::nullopt}, true, "*", "*", ""},
      {"machine readable only on the second look", "STORED", {std::nullopt, kMachineB}, true, kDeviceB, kDeviceB,
       "🔄 UUID mismatch detected! Updating to real hardware UUID"},
      {"consistent", kDeviceA, {kMachineA, kMachineA}, true, kDeviceA, kDeviceA, "✅ UUID is consistent with hardware"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    platform::Defaults defaults(QString::fromStdString(home.configDir()) + "/defaults.json",
                                platform::Defaults::Mode::Cached);
    if (!c.stored.isEmpty()) defaults.setString("device_uuid", c.stored);
    // Held in a shared_ptr so the lambda, which is not mutable, can still advance one read
    // position shared by all its copies.
    auto next = std::make_shared<size_t>(0);
    DeviceManager devices(defaults, [reads = c.reads, next]() -> std::optional<QByteArray> {
      return *next < reads.size() ? reads[(*next)++] : std::nullopt;
    });
    testsupport::LogCapture log;
    const QString result = c.consistency ? devices.ensureUUIDConsistency() : devices.getDeviceUUID();
    const QString stored = defaults.string("device_uuid");
    // A random result is checked only for form: a valid upper-case UUID that is stored and
    // returned again by getDeviceUUID once the reads run out.
    if (c.result == "*") {
      EXPECT_FALSE(QUuid::fromString(result).isNull());
      EXPECT_EQ(result, result.toUpper());
      EXPECT_EQ(stored, result);
      EXPECT_EQ(devices.getDeviceUUID(), result) << "a generated identifier stays while the machine id is missing";
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(stored, c.storedAfter);
    }
    if (!c.line.isEmpty()) {
      EXPECT_TRUE(log.contains(c.line)) << log.lines.join('\n').toStdString();
    }
    // With nothing stored there is no mismatch to report.
    if (QString(c.name) == "nothing stored") {
      EXPECT_FALSE(log.contains("differs"));
    }
  }
}

// Each case expects the localized text of the first rule broken, or nullopt. Registration checks
// the name's presence before the e-mail's form, passes whitespace-only passwords, counts password
// length as displayed characters, and trims names. Sign-in checks only presence and form. A final
// domain label of 2 to 64 letters passes ("co" and 64 a's pass; "c", "c0m" and 65 a's fail).
TEST(AccountInput, ChecksGiveTheFirstBrokenRule) {
  const struct {
    bool registration;
    QString email, password, name;
    const char* key;  // nullptr: accepted
  } cases[] = {
      {true, "", "", "", "email_required"},
      {true, " \n\t", "secret", "Ada", "email_required"},
      {true, " ada@example.com", "secret", "Ada", "invalid_email_format"},
      {true, "ada@example.com ", "secret", "Ada", "invalid_email_format"},
      {true, "ada@example.com", "", "Ada", "password_required"},
      {true, "bad", "secret", "", "name_required"},  // the name's presence comes before the e-mail's form
      {true, "ada@example.com", "      ", "Ada", nullptr},  // passwords are not trimmed
      {true, "ada@example.com", "12345", "Ada", "password_too_short"},
      {true, "ada@example.com", "123456", "Ada", nullptr},
      {true, "ada@example.com", "12345\u00e9", "Ada", nullptr},
      {true, "ada@example.com", "1234e\u0301", "Ada", "password_too_short"},  // five characters as seen
      {true, "ada@example.com", "secret", "  A  ", "name_too_short"},
      {true, "ada@example.com", "secret", "Al", nullptr},
      {false, "ada@example.com", "x", "", nullptr},  // sign-in has no length rules
      {false, "", "", "", "email_required"},
      {false, "ada@example.com", "", "", "password_required"},
      {false, "ada@example", "x", "", "invalid_email_format"},
      {false, "ada@example.c", "x", "", "invalid_email_format"},
      {false, "ada@example.co", "x", "", nullptr},
      {false, "ada@example.c0m", "x", "", "invalid_email_format"},
      {false, "a da@example.com", "x", "", "invalid_email_format"},
      {false, "ada@example." + QString(64, 'a'), "x", "", nullptr},
      {false, "ada@example." + QString(65, 'a'), "x", "", "invalid_email_format"},
  };
  for (const auto& c : cases) {
    const auto message = c.registration
                             ? LocalizationManager::validateRegistrationInput(c.email, c.password, c.name, "en")
                             : LocalizationManager::validateLoginInput(c.email, c.password, "en");
    // The expected text comes from localizedString for the same key, so the test checks which rule
    // was chosen, not its wording.
    const std::optional<QString> expected =
        c.key ? std::optional(LocalizationManager::localizedString(c.key, "en")) : std::nullopt;
    EXPECT_EQ(message, expected) << (c.registration ? "register " : "sign in ") << c.email.toStdString() << " / "
                                 << c.password.toStdString() << " / " << c.name.toStdString();
  }
}

// An Arabic locale gives "ar" and any other locale gives "en". localizedString returns the key
// itself for an unknown language or key.
TEST(AccountInput, MessagesFollowTheSystemLanguage) {
  EXPECT_EQ(LocalizationManager(QLocale(QLocale::Arabic, QLocale::Egypt)).currentLanguage(), "ar");
  EXPECT_EQ(LocalizationManager(QLocale(QLocale::French, QLocale::France)).currentLanguage(), "en");
  EXPECT_EQ(LocalizationManager(QLocale::c()).currentLanguage(), "en");
  // The "ar" text for email_required, since an empty e-mail breaks that rule first.
  EXPECT_EQ(LocalizationManager::validateLoginInput("", "", "ar"), QString("البريد الإلكتروني مطلوب"));
  EXPECT_EQ(LocalizationManager::localizedString("email_required", "en"), "Email is required");
  EXPECT_EQ(LocalizationManager::localizedString("email_required", "fr"), "email_required");
  EXPECT_EQ(LocalizationManager::localizedString("no_such_key", "ar"), "no_such_key");
}

}  // namespace
