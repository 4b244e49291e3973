#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace platform {

// Reads a descriptor (standard input) line by line as its bytes arrive, from the event loop:
// `onLine` gets each complete line without its newline, `onEnd` runs once when the input ends. A
// line longer than `maxLineBytes` (0: no bound) is dropped.
class InputLines : public QObject {
 public:
  InputLines(int fd, qsizetype maxLineBytes, std::function<void(const QByteArray& line)> onLine,
             std::function<void()> onEnd, QObject* parent = nullptr);

 private:
  void readAvailable();

  int fd_;
  qsizetype maxLineBytes_;
  std::function<void(const QByteArray&)> onLine_;
  std::function<void()> onEnd_;
  QSocketNotifier notifier_;
  QByteArray pending_;
  bool dropping_ = false;  // inside a line that was too long
};

}  // namespace platform
