/*
 * Decides where a request's headers may go, leaving scope to platform::headersMayGo and wire
 * cleaning to dravo::CleanHeaderValue.
 */
#include "sources/RequestHeaders.h"

#include "engine/DravoHttp.h"
#include "platform/HeaderScope.h"

namespace sources {

bool RequestHeaders::mayGoTo(const QUrl& url) const { return !isEmpty() && platform::headersMayGo(origin, url); }

QByteArray headerBytes(const QString& value) {
  return QByteArray::fromStdString(dravo::CleanHeaderValue(value.toStdString()));
}

}  // namespace sources
