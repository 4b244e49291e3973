#pragma once

#include <QByteArray>
#include <QString>

namespace torrent {

// Cuts a pipe's bytes into whole lines as they arrive. A partial line waits for its end; a line
// that grows past `kLongestLine` bytes without one is handed on as it stands, so output without
// newlines cannot grow without bound. Lines are decoded as UTF-8 (invalid bytes become U+FFFD).
class TorrentLineReader {
 public:
  static constexpr qsizetype kLongestLine = 64 * 1024;

  // The whole lines that `bytes` completes, each ending in "\n", as one text (empty when none).
  QString append(const QByteArray& bytes);
  // What is left after the last newline (the end of the output), and nothing is kept.
  QString takeRest();
  bool hasPartialLine() const { return !pending_.isEmpty(); }

 private:
  QByteArray pending_;
};

}  // namespace torrent
