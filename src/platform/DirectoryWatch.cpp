#include "platform/DirectoryWatch.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The events of one read, each record checked against the bytes that were read.
void decode(const char* bytes, size_t size, std::vector<DirectoryWatch::Event>& out, bool& gone) {
  using Kind = DirectoryWatch::Event::Kind;
  size_t at = 0;
  while (size - at >= sizeof(struct inotify_event)) {
    struct inotify_event header;
    std::memcpy(&header, bytes + at, sizeof header);
    const size_t record = sizeof header + header.len;
    if (header.len > size - at - sizeof header) break;
    const char* name = bytes + at + sizeof header;
    const QString entry = QFile::decodeName(QByteArray(name, static_cast<qsizetype>(strnlen(name, header.len))));
    const bool isDirectory = (header.mask & IN_ISDIR) != 0;
    if (header.mask & IN_Q_OVERFLOW) {
      out.push_back({Kind::overflowed, QString(), false});
    } else if (header.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
      if (!gone) out.push_back({Kind::folderGone, QString(), false});
      gone = true;
    } else if (!entry.isEmpty() && (header.mask & IN_CREATE)) {
      out.push_back({Kind::created, entry, isDirectory});
    } else if (!entry.isEmpty() && (header.mask & IN_MOVED_TO)) {
      out.push_back({Kind::movedIn, entry, isDirectory});
    }
    at += record;
  }
}

}  // namespace

DirectoryWatch::DirectoryWatch(QObject* parent) : QObject(parent) {}

DirectoryWatch::~DirectoryWatch() {
  delete notifier_.data();
  if (fd_ >= 0) ::close(fd_);
}

bool DirectoryWatch::start(const QString& path, Handler handler, QString* error) {
  stop();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (::inotify_add_watch(fd, QFile::encodeName(path).constData(), kMask) < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  handler_ = std::move(handler);
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  return true;
}

void DirectoryWatch::stop() {
  // The notifier may be the one whose signal is being delivered now: it goes later.
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  handler_ = nullptr;
}

void DirectoryWatch::drain() {
  // Everything that is there now is read, then handed over in one delivery.
  std::vector<Event> events;
  bool gone = false;
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decode(buffer, static_cast<size_t>(n), events, gone);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (events.empty()) return;
  // The handler may stop or restart the watch; it is called with a copy of itself.
  const Handler handler = handler_;
  if (gone) stop();
  if (handler) handler(events);
}

}  // namespace platform
