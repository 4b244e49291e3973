/*
 * Backs the stop signal with a nonblocking eventfd counter. Raise sets the flag and adds 1, which
 * makes the descriptor readable; Lower clears the flag and reads the counter, which resets it to
 * zero. Two raises leave a count of 2, and one read still clears it. Without a descriptor only the
 * flag is kept.
 */
#include "engine/DravoStopSignal.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace dravo {

DravoStopSignal::DravoStopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DravoStopSignal::~DravoStopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void DravoStopSignal::Raise() {
  raised_.store(true);
  if (fd_ < 0) return;
  const uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void DravoStopSignal::Lower() {
  raised_.store(false);
  if (fd_ < 0) return;
  uint64_t count = 0;
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace dravo
