#pragma once

#include <cstdint>

namespace testsupport {

// A port P such that P and the `span` - 1 ports after it can be bound right now on 127.0.0.1 and
// on ::1 (where the system has an IPv6 loopback); 0 when none was found.
uint16_t freeLoopbackPort(int span = 5);

// Whether a listener could bind `port` on 127.0.0.1 (`ipv6` false) or ::1 right now.
bool loopbackPortFree(uint16_t port, bool ipv6);

// Whether a TCP socket of this process has `port` as its local port, on IPv4 (`ipv6` false) or
// IPv6. Unlike a trial bind, other processes (a parallel test's connection that was given the
// port, say) do not count.
bool portBoundByThisProcess(uint16_t port, bool ipv6);

// Whether the system has an IPv6 loopback address.
bool hasIPv6Loopback();

}  // namespace testsupport
