#pragma once

#include <QString>

#include <functional>
#include <type_traits>

namespace platform {

// The one diagnostic logger. Off unless switched on (DRAVOLIN_LOG=1 keeps it on); every line is
// redacted by the engine's rules (dravo::RedactLogLine: cookie, authorization, password and token
// values, URL query strings) and has its control characters escaped (dravo::EscapeLogLine) before
// it leaves, so it stays one line.
class Log {
 public:
  using Sink = std::function<void(const QString& line)>;

  static bool enabled();
  static void setEnabled(bool on);
  // Applies the environment: DRAVOLIN_LOG=1 switches the logger on, anything else leaves it as is.
  static void applyEnvironment();

  // Writes one line (redacted, escaped) to the sink, or to stderr when no sink is installed.
  static void write(const QString& line);

  // Installs a sink in place of stderr; an empty sink restores stderr. Returns the previous sink.
  static Sink setSink(Sink sink);

  // The line with its secrets masked (dravo::RedactLogLine).
  static QString redact(const QString& line);
};

// Shorthand used throughout the program.
inline void dlog(const QString& line) {
  if (Log::enabled()) Log::write(line);
}
// The same for a line that costs something to build (in loops over many records): `make` runs
// only while the logger is on.
template <typename Make>
  requires std::is_invocable_r_v<QString, Make>
inline void dlog(Make&& make) {
  if (Log::enabled()) Log::write(make());
}

// Connects the engine's diagnostic sink to this logger and its switch.
void connectEngineLog();

}  // namespace platform
