#include "platform/Log.h"

#include "engine/DravoLog.h"

#include <QMutex>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<bool> g_enabled{false};
QMutex g_sinkMutex;
Log::Sink g_sink;

// Hands a finished line (masked and escaped) to the sink, or to stderr.
void emitLine(const QString& clean) {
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
  // Masked first, so the rules see the text's own line breaks; then escaped, so text from outside
  // stays inside this one line.
  emitLine(QString::fromStdString(dravo::CleanLogLine(line.toStdString())));
}

// The engine's rules are the program's: one set of rules masks every line.
QString Log::redact(const QString& line) { return QString::fromStdString(dravo::RedactLogLine(line.toStdString())); }

void connectEngineLog() {
  // The engine hands its lines over already masked: they are only escaped here.
  dravo::SetLogSink([](const std::string& line) { emitLine(QString::fromStdString(dravo::EscapeLogLine(line))); });
  dravo::SetLogEnabled(Log::enabled());
}

}  // namespace platform
