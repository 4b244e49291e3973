#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace dravo {

// The engine's own diagnostic output: one line per event. Lines go to stderr unless a sink is
// installed (the application routes them to its logger); nothing is written while switched off.
using LogSink = std::function<void(const std::string& line)>;

void SetLogSink(LogSink sink);
void SetLogEnabled(bool enabled);
bool LogEnabled();
void LogLine(const std::string& line);

// A line as it may be written: every character that could end it or change how it reads is
// escaped, so text from outside (a URL, a header, a file name) can never forge a line of its own.
// CR, LF and tab become \r, \n and \t; other ASCII controls and DEL \xNN; the C1 controls, the
// line and paragraph separators and the text-direction controls \u{NNNN}; bytes that are not
// UTF-8 \xNN. Everything else, backslashes included, stays as it is. The text's own line end (a
// last LF or CR LF) is left off: the writer ends the line.
std::string EscapeLogLine(std::string_view line);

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
