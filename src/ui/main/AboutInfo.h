#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace ui {

// What the program's package says about itself (set when it is built); an empty value counts as
// missing.
struct BundleInfo {
  std::optional<QString> shortVersion;  // the version shown to people, "0.1.0"
  std::optional<QString> version;       // the build number
  static BundleInfo main();
};

// The maker's addresses, set when the program is built. An empty one is not offered.
struct MakerLinks {
  QString website;  // host name only, without a scheme
  QString supportEmail;
  QString supportPhone;       // international form with a leading "+", spaces allowed
  QString chatLinkPrefix;     // the messaging service's click-to-chat address, ending in "/"
  QString extensionStoreURL;  // the browser extension's page in the browser's web store
  static MakerLinks main();
};

// A text of the About view, looked up by its English text (the English text when untranslated).
QString aboutText(const char* english);

// The version the About view shows: the package's, "1.0.0" without one.
QString appVersion(const BundleInfo& bundle);
// The build the About view shows: the package's, "Not Specified" without one.
QString buildNumber(const BundleInfo& bundle);

// Whether a row of the About view with this label opens a link: "Website", "Email" and
// "WhatsApp Support" (as translated) do.
bool isContactLink(const QString& label);
// The link behind a contact row: "https://" and the website, "mailto:" and the address, or the
// click-to-chat prefix (an https address) and the phone number without its spaces. None for any
// other label, an empty value, or a text that does not make a valid link.
std::optional<QUrl> contactLinkURL(const QString& label, const QString& value, const QString& chatLinkPrefix);

// The browser extension's store page: the address when it is a valid https link, otherwise none.
std::optional<QUrl> extensionPageURL(const QString& address);

}  // namespace ui
