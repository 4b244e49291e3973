/*
 * Bytes are buffered in pending_, and each complete line is cut out of it. dropping_ carries an
 * overlong line across reads, so its tail is discarded too.
 */
#include "platform/InputLines.h"

#include <unistd.h>

namespace platform {

InputLines::InputLines(int fd, qsizetype maxLineBytes, std::function<void(const QByteArray&)> onLine,
                       std::function<void()> onEnd, QObject* parent)
    : QObject(parent),
      fd_(fd),
      maxLineBytes_(maxLineBytes),
      onLine_(std::move(onLine)),
      onEnd_(std::move(onEnd)),
      notifier_(fd, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &InputLines::readAvailable);
}

void InputLines::readAvailable() {
  char buffer[65536];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  // A read error counts as the end as well; disabling the notifier keeps onEnd_ from running
  // again.
  if (n <= 0) {
    notifier_.setEnabled(false);
    if (onEnd_) onEnd_();
    return;
  }
  pending_.append(buffer, static_cast<qsizetype>(n));
  qsizetype newline;
  while ((newline = pending_.indexOf('\n')) >= 0) {
    const QByteArray line = pending_.left(newline);
    pending_.remove(0, newline + 1);
    // The first newline after an overlong line ends it, so that fragment is dropped and the flag
    // is cleared.
    if (!std::exchange(dropping_, false)) onLine_(line);
  }
  // Only the unfinished tail is checked: with a bound of 10, 11 buffered bytes without a newline
  // are discarded.
  if (maxLineBytes_ > 0 && pending_.size() > maxLineBytes_) {
    pending_.clear();
    dropping_ = true;  // the rest of this line is dropped too
  }
}

}  // namespace platform
