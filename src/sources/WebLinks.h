#pragma once

namespace sources {

// The user agent of the link probes and the hidden web page: a desktop Safari.
inline constexpr char kDesktopSafariUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.2 Safari/605.1.15";

}  // namespace sources
