#include "engine/DravoLog.h"

#include "engine/DravoHttp.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace dravo {
namespace {

std::atomic<bool> g_enabled{true};
std::mutex g_mutex;
LogSink g_sink;

}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

void SetLogEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

bool LogEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void LogLine(const std::string& text) {
  if (!LogEnabled()) return;
  // Neither a password given inside a URL nor a URL's query (tokens, signatures) reaches a log line.
  const std::string line = RedactURLQueries(RedactURLPasswords(text));
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace dravo
