/*
 * Buffers pipe bytes and hands back only complete lines, decoding everything up to the last
 * newline and keeping the tail for the next append.
 */
#include "torrent/TorrentLineReader.h"

namespace torrent {

QString TorrentLineReader::append(const QByteArray& bytes) {
  pending_.append(bytes);
  const qsizetype end = pending_.lastIndexOf('\n');
  if (end < 0) {
    if (pending_.size() < kLongestLine) return {};
    return takeRest();
  }
  // end + 1 keeps the final newline in the returned text.
  const QString lines = QString::fromUtf8(pending_.constData(), end + 1);
  pending_.remove(0, end + 1);
  return lines;
}

QString TorrentLineReader::takeRest() {
  const QString rest = QString::fromUtf8(pending_);
  pending_.clear();
  return rest;
}

}  // namespace torrent
