/*
 * Turns build-time settings into the About view's texts and links. Each setting is trimmed. Each
 * candidate link passes through link(), which needs strict parsing, the expected scheme and a host
 * or address. contactLinkURL picks the way a link is built by comparing the row's label with the
 * translated contact labels.
 */
#include "ui/main/AboutInfo.h"

#include "app/BuildInfo.h"

#include <QCoreApplication>

// Set by the build (src/ui/main/CMakeLists.txt).
#ifndef DRAVOLIN_WEBSITE
#define DRAVOLIN_WEBSITE ""
#endif
#ifndef DRAVOLIN_SUPPORT_EMAIL
#define DRAVOLIN_SUPPORT_EMAIL ""
#endif
#ifndef DRAVOLIN_SUPPORT_PHONE
#define DRAVOLIN_SUPPORT_PHONE ""
#endif
#ifndef DRAVOLIN_CHAT_LINK_PREFIX
#define DRAVOLIN_CHAT_LINK_PREFIX ""
#endif
#ifndef DRAVOLIN_EXTENSION_STORE_URL
#define DRAVOLIN_EXTENSION_STORE_URL ""
#endif

namespace ui {
namespace {

// Trimmed, so spaces around a build setting never become part of an address.
QString setting(const char* value) { return QString::fromUtf8(value).trimmed(); }

// A link that forms: valid in strict parsing, of the expected scheme, with a host for https.
std::optional<QUrl> link(const QString& text, const QString& scheme) {
  // Strict mode makes text with characters not allowed in a URL invalid instead of quietly
  // corrected.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != scheme) return std::nullopt;
  if (scheme == QLatin1String("https") && url.host().isEmpty()) return std::nullopt;
  // A "mailto:" with nothing after it has an empty path and gives no link.
  if (scheme == QLatin1String("mailto") && url.path().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

BundleInfo BundleInfo::main() { return {app::builtVersion(), app::builtNumber()}; }

MakerLinks MakerLinks::main() {
  return {setting(DRAVOLIN_WEBSITE), setting(DRAVOLIN_SUPPORT_EMAIL), setting(DRAVOLIN_SUPPORT_PHONE),
          setting(DRAVOLIN_CHAT_LINK_PREFIX), setting(DRAVOLIN_EXTENSION_STORE_URL)};
}

// The "AboutView" context means translations must be filed under that context.
QString aboutText(const char* english) { return QCoreApplication::translate("AboutView", english); }

QString appVersion(const BundleInfo& bundle) { return bundle.shortVersion.value_or(QStringLiteral("1.0.0")); }

QString buildNumber(const BundleInfo& bundle) { return bundle.version.value_or(aboutText("Not Specified")); }

// The labels are compared as translated, so rows must be built with aboutText labels for this to
// match.
bool isContactLink(const QString& label) {
  return label == aboutText("Website") || label == aboutText("Email") || label == aboutText("WhatsApp Support");
}

std::optional<QUrl> contactLinkURL(const QString& label, const QString& value, const QString& chatLinkPrefix) {
  // An empty value gives no link before any parsing.
  if (value.isEmpty()) return std::nullopt;
  if (label == aboutText("Website")) return link(QStringLiteral("https://") + value, QStringLiteral("https"));
  if (label == aboutText("Email")) return link(QStringLiteral("mailto:") + value, QStringLiteral("mailto"));
  if (label == aboutText("WhatsApp Support")) {
    // The prefix is checked before joining, so a prefix of another scheme never reaches link().
    if (!chatLinkPrefix.startsWith(QLatin1String("https://"))) return std::nullopt;
    QString number = value;
    // Spaces are removed from the phone number: "+12 345 678" becomes "+12345678" after the
    // prefix.
    number.remove(QLatin1Char(' '));
    return link(chatLinkPrefix + number, QStringLiteral("https"));
  }
  return std::nullopt;
}

std::optional<QUrl> extensionPageURL(const QString& address) {
  // Trimmed here because the address is parsed strictly, and spaces around it would make it
  // invalid.
  return link(address.trimmed(), QStringLiteral("https"));
}

}  // namespace ui
