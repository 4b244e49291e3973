#pragma once

#include <atomic>

namespace dravo {

// A request to stop that waiting threads see at once: a flag, and a descriptor that poll() finds
// readable from the moment the flag is raised until it is lowered again. A thread that waits for a
// socket waits for this descriptor as well, so it wakes for data or for a stop, never on a beat.
class DravoStopSignal {
 public:
  DravoStopSignal();
  ~DravoStopSignal();
  DravoStopSignal(const DravoStopSignal&) = delete;
  DravoStopSignal& operator=(const DravoStopSignal&) = delete;

  // From any thread; raising a raised signal changes nothing.
  void Raise();
  // Only while no thread waits for the signal (between two runs of its waiters).
  void Lower();
  bool IsRaised() const { return raised_.load(); }
  explicit operator bool() const { return IsRaised(); }
  // Readable while raised; -1 when the system could not make one (waiters then look at the flag
  // every few milliseconds instead).
  int Fd() const { return fd_; }

 private:
  std::atomic<bool> raised_{false};
  int fd_ = -1;
};

}  // namespace dravo
