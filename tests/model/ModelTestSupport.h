#pragma once

#include "platform/Log.h"

#include <QStringList>

namespace modeltest {

// Captures diagnostic lines for the life of the object (the logger is switched on meanwhile).
class LogCapture {
 public:
  LogCapture() : wasEnabled_(platform::Log::enabled()) {
    previous_ = platform::Log::setSink([this](const QString& line) { lines.append(line); });
    platform::Log::setEnabled(true);
  }
  ~LogCapture() {
    platform::Log::setEnabled(wasEnabled_);
    platform::Log::setSink(previous_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool contains(const QString& part) const {
    for (const QString& line : lines) {
      if (line.contains(part)) return true;
    }
    return false;
  }

  QStringList lines;

 private:
  bool wasEnabled_;
  platform::Log::Sink previous_;
};

}  // namespace modeltest
