#pragma once

#include "platform/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>

namespace testsupport {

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

  bool contains(const QString& part) const { return count(part) > 0; }
  int count(const QString& part) const {
    int n = 0;
    for (const QString& line : lines) n += line.contains(part) ? 1 : 0;
    return n;
  }

  QStringList lines;

 private:
  bool wasEnabled_;
  platform::Log::Sink previous_;
};

// Writes a file of `size` bytes (parents created), beginning with `head`.
inline void touch(const QString& path, qint64 size = 1, const QByteArray& head = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(head);
  if (size > head.size()) file.write(QByteArray(static_cast<int>(size - head.size()), 'x'));
}

// Something is at the path (a dangling link counts).
inline bool present(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Runs the event loop until `done` holds or `maxMs` of wall time have passed (a bound for a
// broken test, never a timing the test relies on); tells whether it holds.
inline bool processEventsUntil(const std::function<bool()>& done, int maxMs = 30000) {
  const QDeadlineTimer deadline(maxMs);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace testsupport
