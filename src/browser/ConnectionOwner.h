#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

class QAbstractSocket;

namespace browser {

// Which user a local TCP connection belongs to, from the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6): the uid of the row whose local end is `end`:`endPort` and
// whose remote end is `other`:`otherPort`. For a connection this program accepted, `end` is the
// peer and `other` our own end, so the row found is the peer's socket. Nothing when no row
// matches (the peer has gone, or lives elsewhere).
//
// `table` is the text of one of the two files; an IPv4 end is also found in tcp6 in its
// IPv4-mapped form (a dual-stack client socket).
std::optional<uint> connectionOwner(const QByteArray& table, const QHostAddress& end, quint16 endPort,
                                    const QHostAddress& other, quint16 otherPort);

// The owner of the peer's end of an accepted loopback connection, read from both tables.
std::optional<uint> peerOwner(const QAbstractSocket& accepted);

}  // namespace browser
