/*
 * Answers every request to open an extension's browser settings with a failure text, delivered
 * later through Dispatch::async tied to `owner`.
 */
#include "platform/BrowserExtensionSettings.h"

#include "platform/Dispatch.h"

namespace platform::BrowserExtensionSettings {

void showPreferencesForExtension(const QString& identifier, QObject* owner, Completion completion) {
  // The identifier and completion are captured by value because the call returns first; an empty
  // completion is skipped.
  Dispatch::async(owner, [identifier, completion = std::move(completion)] {
    if (completion) {
      completion(QStringLiteral("The settings of the browser extension \"") + identifier +
                 QStringLiteral("\" cannot be opened on this system"));
    }
  });
}

}  // namespace platform::BrowserExtensionSettings
