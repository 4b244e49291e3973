#include "browser/ConnectionOwner.h"

#include <QAbstractSocket>
#include <QFile>
#include <QList>

#include <array>
#include <cstring>

namespace browser {
namespace {

// An address as the socket tables print it: each 32-bit word of the address in network order,
// read as a number of this machine and printed as eight hex digits ("0100007F" for 127.0.0.1 on
// a little-endian machine).
QByteArray tableForm(const QByteArray& networkBytes) {
  QByteArray out;
  for (qsizetype i = 0; i + 4 <= networkBytes.size(); i += 4) {
    quint32 word = 0;
    std::memcpy(&word, networkBytes.constData() + i, 4);
    out += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
  }
  return out;
}

QByteArray networkBytes(const QHostAddress& address, bool mapped) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 v4 = address.toIPv4Address();
    const std::array<char, 4> bytes{static_cast<char>(v4 >> 24), static_cast<char>(v4 >> 16),
                                    static_cast<char>(v4 >> 8), static_cast<char>(v4)};
    if (!mapped) return QByteArray(bytes.data(), 4);
    QByteArray v6(10, '\0');
    v6 += QByteArray("\xff\xff", 2);
    v6 += QByteArray(bytes.data(), 4);
    return v6;
  }
  const Q_IPV6ADDR v6 = address.toIPv6Address();
  return QByteArray(reinterpret_cast<const char*>(v6.c), 16);
}

// "ADDRESS:PORT" of a table row for the given end.
QByteArray endpoint(const QHostAddress& address, quint16 port, bool mapped) {
  return tableForm(networkBytes(address, mapped)) + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

QByteArray readTable(const char* path) {
  QFile file(QString::fromLatin1(path));
  // The files report a size of 0: read until the end.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

std::optional<uint> connectionOwner(const QByteArray& table, const QHostAddress& end, quint16 endPort,
                                    const QHostAddress& other, quint16 otherPort) {
  if (end.isNull() || other.isNull()) return std::nullopt;
  // An IPv4 connection shows in tcp with plain addresses, or in tcp6 with mapped ones.
  QList<std::pair<QByteArray, QByteArray>> wanted;
  const bool v4 = end.protocol() == QAbstractSocket::IPv4Protocol && other.protocol() == QAbstractSocket::IPv4Protocol;
  wanted.append({endpoint(end, endPort, false), endpoint(other, otherPort, false)});
  if (v4) wanted.append({endpoint(end, endPort, true), endpoint(other, otherPort, true)});

  const QList<QByteArray> lines = table.split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line names the columns
    const QList<QByteArray> fields = lines[i].simplified().split(' ');
    // sl local remote st tx:rx tr:when retrnsmt uid ...
    if (fields.size() < 8) continue;
    for (const auto& [local, remote] : wanted) {
      if (fields[1].toUpper() != local || fields[2].toUpper() != remote) continue;
      bool ok = false;
      const uint uid = fields[7].toUInt(&ok);
      if (ok) return uid;
    }
  }
  return std::nullopt;
}

std::optional<uint> peerOwner(const QAbstractSocket& accepted) {
  const QHostAddress peer = accepted.peerAddress();
  const QHostAddress local = accepted.localAddress();
  const bool v4 = peer.protocol() == QAbstractSocket::IPv4Protocol;
  if (v4) {
    if (auto uid = connectionOwner(readTable("/proc/net/tcp"), peer, accepted.peerPort(), local, accepted.localPort())) {
      return uid;
    }
  }
  return connectionOwner(readTable("/proc/net/tcp6"), peer, accepted.peerPort(), local, accepted.localPort());
}

}  // namespace browser
