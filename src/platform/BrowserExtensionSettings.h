#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace platform::BrowserExtensionSettings {

// What opening a browser's settings at an extension came to: no value when the browser showed
// them, otherwise the reason it did not.
using Completion = std::function<void(const std::optional<QString>& error)>;

// Asks the browser to show its settings at the extension `identifier`. No browser on this
// system lets another program do that, so the answer is always that it is not available. The
// answer comes on the main queue after this call has returned, unless `owner` is gone by then.
void showPreferencesForExtension(const QString& identifier, QObject* owner, Completion completion);

}  // namespace platform::BrowserExtensionSettings
