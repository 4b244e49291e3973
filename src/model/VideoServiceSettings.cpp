/*
 * Resolves the video-service origin, preferring a string stored under the key in the standard
 * defaults over the one compiled in.
 */
#include "model/VideoServiceSettings.h"

#include "platform/Defaults.h"

#ifndef DRAVOLIN_VIDEO_SERVICE_ORIGIN
#define DRAVOLIN_VIDEO_SERVICE_ORIGIN ""
#endif

namespace model {

QString VideoServiceSettings::builtInOrigin() { return QStringLiteral(DRAVOLIN_VIDEO_SERVICE_ORIGIN); }

QString VideoServiceSettings::origin() {
  const auto stored = platform::Defaults::standard().object(QString::fromLatin1(kOriginKey));
  // A stored value that is not a string is ignored; a stored string is trimmed, and it wins even
  // when nothing is left after trimming.
  if (stored && stored->isString()) return stored->toString().trimmed();
  return builtInOrigin();
}

}  // namespace model
