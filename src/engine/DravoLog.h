#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace dravo {

// The engine's own diagnostic output: one line per event. Lines go to stderr unless a sink is
// installed (the application routes them to its logger); nothing is written while switched off.
// A sink receives each line with its secrets already masked (RedactLogLine) but not yet escaped.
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

// A line with its secrets masked, by the rules every diagnostic line follows (the engine's and the
// application's):
// - a URL's whole user information (user name and password: "https://<redacted>@host/f", after
//   "scheme://" or a "//" that starts a reference) and its query (up to its fragment, or up to the
//   end of the URL: white space, '"', '<' or '>') become "<redacted>"; so does the query of each
//   reference, relative ones too, in the value of a Location, Content-Location or Link header;
// - after a header-like name (Cookie, Set-Cookie, Authorization, Proxy-Authorization,
//   WWW-Authenticate, Proxy-Authenticate) and its ':', everything to the end of the text, later
//   lines included: a value that holds line breaks could otherwise forge where it ends;
// - a Bearer token;
// - the value of a password (passwd), token, secret, cookie, authorization, session or API key
//   (key=value, key: value, "key": "value"; any suffix of letters and '_' on the name), and of an
//   OAuth "code" or "code_verifier" standing as a word of its own (not a status or exit code). A
//   quoted value is masked up to its closing quote, whatever it holds; a bare one up to white
//   space or one of " , ; & }.
// Header names and "Bearer" count at the start of a word, also right after a line break written
// out by an escaping step (a header block logged as "...\r\nSet-Cookie: ...").
// Applying it to its own result changes nothing.
std::string RedactLogLine(std::string_view line);

// A text as it is written to a log: RedactLogLine, then EscapeLogLine.
std::string CleanLogLine(std::string_view line);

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
