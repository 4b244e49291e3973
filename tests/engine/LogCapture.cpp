/*
 * Installs a sink that appends each engine log line to a mutex-guarded vector and turns logging
 * on; the destructor restores the earlier logging flag and clears the sink.
 */
#include "LogCapture.h"

#include "engine/DravoLog.h"

namespace enginetest {

LogCapture::LogCapture() : wasEnabled_(dravo::LogEnabled()) {
  dravo::SetLogSink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
  dravo::SetLogEnabled(true);
}

LogCapture::~LogCapture() {
  dravo::SetLogEnabled(wasEnabled_);
  dravo::SetLogSink(nullptr);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(const std::string& text) const { return Count(text) > 0; }

// A line with several matches still counts once.
size_t LogCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const std::string& line : lines_) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace enginetest
