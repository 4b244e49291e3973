/*
 * Turns the version and build number compiled in by the build into optional strings, and falls
 * back to "1.0.0" and "1" when either is blank.
 */
#include "app/BuildInfo.h"

// Set by the build (src/app/CMakeLists.txt).
#ifndef DRAVOLIN_VERSION
#define DRAVOLIN_VERSION ""
#endif
#ifndef DRAVOLIN_BUILD_NUMBER
#define DRAVOLIN_BUILD_NUMBER ""
#endif

namespace app {
namespace {

// Text of only spaces counts as absent too, because it is trimmed before the empty check.
std::optional<QString> present(const char* value) {
  const QString text = QString::fromUtf8(value).trimmed();
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

std::optional<QString> builtVersion() { return present(DRAVOLIN_VERSION); }

std::optional<QString> builtNumber() { return present(DRAVOLIN_BUILD_NUMBER); }

QString programVersion() { return builtVersion().value_or(QStringLiteral("1.0.0")); }

QString programBuild() { return builtNumber().value_or(QStringLiteral("1")); }

}  // namespace app
