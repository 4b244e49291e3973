#pragma once

#include <QUrl>

namespace platform {

// Whether the headers that came with a request for `origin` (its cookie, referer and user agent)
// may go with a request for `target`: to the same host only, and never over plain http after
// https. Nothing may go anywhere from an origin without a host.
bool headersMayGo(const QUrl& origin, const QUrl& target);

}  // namespace platform
