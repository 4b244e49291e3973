#include "engine/DravoDownloadStats.h"

namespace dravo {

// Gives the lowercase log name of each of the six states. A value outside them, such as one cast
// from the integer 7, yields "unknown".
const char* DravoDownloadStateName(DravoDownloadState state) {
  switch (state) {
    case DravoDownloadState::Idle: return "idle";
    case DravoDownloadState::Running: return "running";
    case DravoDownloadState::Paused: return "paused";
    case DravoDownloadState::Finished: return "finished";
    case DravoDownloadState::Failed: return "failed";
    case DravoDownloadState::Cancelled: return "cancelled";
  }
  return "unknown";
}

}  // namespace dravo
