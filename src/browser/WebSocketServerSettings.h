#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {
class Defaults;
}

namespace browser {

// Where the WebSocket server listens and whom it lets in, read from the standard defaults when
// the server starts:
// - "BrowserExtensionPort": the first port to try (a whole number 1-65535; 8767 when absent or
//   anything else); the server tries it and the four after it.
// - "BrowserExtensionOrigins": the Origin values a handshake may carry, as an array of texts. A
//   text ending in "://*" admits every origin of that scheme ("chrome-extension://*"); any other
//   text is one exact origin. Absent or not an array: the two browser-extension schemes.
struct WebSocketServerSettings {
  static constexpr const char* kPortKey = "BrowserExtensionPort";
  static constexpr const char* kOriginsKey = "BrowserExtensionOrigins";
  static constexpr quint16 kDefaultPort = 8767;
  static constexpr int kPortsTried = 5;

  QList<quint16> ports;
  QStringList origins;

  static WebSocketServerSettings read(const platform::Defaults& defaults);
  static QStringList defaultOrigins();

  // A handshake without an Origin (a local program; a web page cannot leave it out) is admitted;
  // otherwise the origin must match one of `origins`.
  bool admitsOrigin(const QString& origin) const;
  // The first port of the list (the one the server keeps coming back to).
  quint16 firstPort() const { return ports.isEmpty() ? kDefaultPort : ports.first(); }
};

}  // namespace browser
