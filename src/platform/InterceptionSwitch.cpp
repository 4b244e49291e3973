/*
 * Reads the key through Defaults::object at each call; only a stored Boolean false returns false.
 */
#include "platform/InterceptionSwitch.h"

#include "platform/Defaults.h"

namespace platform {

bool safariInterceptionEnabled(const Defaults& suite) {
  const auto stored = suite.object(QStringLiteral("enableSafariInterception"));
  return !(stored && stored->isBool() && !stored->toBool());
}

bool safariInterceptionEnabled() {
  return safariInterceptionEnabled(Defaults::suite(QString::fromLatin1(Defaults::kAppGroup)));
}

}  // namespace platform
