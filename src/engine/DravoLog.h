#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace dravo {

// The engine's own diagnostic output: one line per event. Lines go to stderr unless a sink is
// installed (the application routes them to its logger); nothing is written while switched off.
using LogSink = std::function<void(const std::string& line)>;

void SetLogSink(LogSink sink);
void SetLogEnabled(bool enabled);
bool LogEnabled();
void LogLine(const std::string& line);

// Builds a line from pieces only when logging is on: DRAVO_LOG("[DravoSocket] Connecting to " << host);
#define DRAVO_LOG(expr)                              \
  do {                                               \
    if (::dravo::LogEnabled()) {                     \
      std::ostringstream dravo_log_stream_;          \
      dravo_log_stream_ << expr;                     \
      ::dravo::LogLine(dravo_log_stream_.str());     \
    }                                                \
  } while (0)

}  // namespace dravo
