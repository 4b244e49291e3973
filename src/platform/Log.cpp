#include "platform/Log.h"

#include "engine/DravoLog.h"

#include <QMutex>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<bool> g_enabled{false};
QMutex g_sinkMutex;
Log::Sink g_sink;

const QString kRedacted = QStringLiteral("<redacted>");

// Replaces the value (second group) of every match of `pattern`; a quoted value keeps its quotes.
QString maskValues(const QString& line, const QRegularExpression& pattern) {
  QString out;
  qsizetype from = 0;
  for (auto it = pattern.globalMatch(line); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(line).mid(from, m.capturedStart(2) - from);
    const QStringView value = m.capturedView(2);
    if (value.startsWith(u'"')) {
      out += u'"' + kRedacted + (value.size() > 1 && value.endsWith(u'"') ? QStringLiteral("\"") : QString());
    } else {
      out += kRedacted;
    }
    from = m.capturedEnd(2);
  }
  out += QStringView(line).mid(from);
  return out;
}

}  // namespace

bool Log::enabled() { return g_enabled.load(std::memory_order_relaxed); }

void Log::setEnabled(bool on) {
  g_enabled.store(on, std::memory_order_relaxed);
  dravo::SetLogEnabled(on);
}

void Log::applyEnvironment() {
  if (qEnvironmentVariable("DRAVOLIN_LOG") == QLatin1String("1")) setEnabled(true);
}

Log::Sink Log::setSink(Sink sink) {
  QMutexLocker lock(&g_sinkMutex);
  Sink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

void Log::write(const QString& line) {
  // Redacted first, so the patterns see the text's own line breaks; then escaped, so text from
  // outside stays inside this one line.
  const QString clean = QString::fromStdString(dravo::EscapeLogLine(redact(line).toStdString()));
  QMutexLocker lock(&g_sinkMutex);
  if (g_sink) {
    g_sink(clean);
    return;
  }
  const QByteArray bytes = clean.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

QString Log::redact(const QString& line) {
  // Header-like lines: everything after the header name is secret.
  static const QRegularExpression headerLine(
      QStringLiteral(R"(((?:^|\s|\[|\()(?:set-)?cookie|authorization|proxy-authorization)(\s*:\s*)([^\r\n]+))"),
      QRegularExpression::CaseInsensitiveOption);
  // key=value, key: value and "key": "value" forms of secret keys. A quoted value is masked up to
  // its closing quote (spaces and commas included); a bare one up to the next separator. "code"
  // counts only as a word of its own (an OAuth code, "code_verifier"), so status and exit codes stay.
  static const QRegularExpression keyValue(
      QStringLiteral(R"re(((?:(?:password|passwd|token|id_token|secret|client_secret|cookie|authorization|api[_-]?key|session)[A-Za-z_]*)re"
                     R"re(|(?<![A-Za-z0-9])(?<!status )(?<!exit )code(?:_verifier)?)"?\s*[:=]\s*)("(?:[^"\\]|\\.)*"?|[^"\s,;&}]+))re"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bearer(QStringLiteral(R"((\bBearer\s+)([A-Za-z0-9._~+/=-]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
  // URL query strings.
  static const QRegularExpression urlQuery(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s?#"']*)\?[^\s#"']*)"));

  // The password of a URL's user information.
  static const QRegularExpression urlPassword(
      QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://[^\s/?#@:"']*):[^\s/?#@"']*@)"));

  QString out = line;
  out.replace(urlPassword, QStringLiteral("\\1:***@"));
  out.replace(urlQuery, QStringLiteral("\\1?") + kRedacted);
  out.replace(headerLine, QStringLiteral("\\1\\2") + kRedacted);
  out.replace(bearer, QStringLiteral("\\1") + kRedacted);
  out = maskValues(out, keyValue);
  return out;
}

void connectEngineLog() {
  dravo::SetLogSink([](const std::string& line) { Log::write(QString::fromStdString(line)); });
  dravo::SetLogEnabled(Log::enabled());
}

}  // namespace platform
