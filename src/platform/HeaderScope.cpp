/*
 * Compares hosts case-insensitively and blocks only a step from https down to http; http to https
 * passes.
 */
#include "platform/HeaderScope.h"

namespace platform {

bool headersMayGo(const QUrl& origin, const QUrl& target) {
  if (origin.host().isEmpty() || target.host().compare(origin.host(), Qt::CaseInsensitive) != 0) return false;
  return !(origin.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}

}  // namespace platform
