/*
 * read turns two defaults entries into a port list and an origin list. admitsOrigin then checks
 * each handshake's Origin against that list, so the defaults are seen only when read runs.
 */
#include "browser/WebSocketServerSettings.h"

#include "platform/Defaults.h"

#include <QJsonArray>

#include <cmath>

namespace browser {

QStringList WebSocketServerSettings::defaultOrigins() {
  return {QStringLiteral("chrome-extension://*"), QStringLiteral("moz-extension://*")};
}

WebSocketServerSettings WebSocketServerSettings::read(const platform::Defaults& defaults) {
  WebSocketServerSettings settings;
  int first = kDefaultPort;
  if (const auto stored = defaults.object(QString::fromLatin1(kPortKey)); stored && stored->isDouble()) {
    const double n = stored->toDouble();
    // Only a finite whole number from 1 to 65535 replaces the default: 8080 is taken, but 8080.5,
    // 0 or 70000 leave 8767.
    if (std::isfinite(n) && n == std::floor(n) && n >= 1 && n <= 65535) first = static_cast<int>(n);
  }
  // The list is cut at 65535, so a stored 65533 gives only 65533, 65534 and 65535.
  for (int port = first; port < first + kPortsTried && port <= 65535; ++port) {
    settings.ports.append(static_cast<quint16>(port));
  }

  settings.origins = defaultOrigins();
  if (const auto stored = defaults.object(QString::fromLatin1(kOriginsKey)); stored && stored->isArray()) {
    // A stored array replaces the defaults entirely. An empty array, or one holding no non-empty
    // texts, admits only handshakes without an Origin.
    settings.origins.clear();
    for (const QJsonValue& entry : stored->toArray()) {
      if (entry.isString() && !entry.toString().isEmpty()) settings.origins.append(entry.toString());
    }
  }
  return settings;
}

bool WebSocketServerSettings::admitsOrigin(const QString& origin) const {
  if (origin.isEmpty()) return true;
  static const QString kAnyOfScheme = QStringLiteral("://*");
  for (const QString& allowed : origins) {
    if (allowed.endsWith(kAnyOfScheme)) {
      // "scheme://*": the scheme (letters are compared without case) and some host after it.
      const QString prefix = allowed.chopped(1);
      if (origin.size() > prefix.size() && origin.startsWith(prefix, Qt::CaseInsensitive)) return true;
    } else if (origin == allowed) {
      return true;
    }
  }
  return false;
}

}  // namespace browser
