#pragma once

#include <cstdint>

namespace dravo {

// Every timing constant of the engine, in one place. The product uses the defaults; tests build a
// copy with shorter values (a retry pause of a few milliseconds, say) and hand it to the manager.
struct DravoEngineConfig {
  // Receive timeout of a connection that nobody configured (the probe's).
  int32_t defaultTimeoutMs = 60000;
  // Receive timeout of a segment worker's connection (the adaptive table's value for every size).
  int32_t segmentTimeoutMs = 15000;
  // Pause between two attempts of a segment worker.
  int32_t retryPauseMs = 2000;
  // Attempts of one segment before it gives up.
  int32_t maxAttempts = 999999;
  // Redirects the probe follows before it gives up.
  int32_t maxRedirects = 10;
  // The monitor looks at the segments at least this often (workers also wake it when they end).
  int32_t monitorIntervalMs = 500;
  // Minimum distance between two speed samples of a segment.
  int32_t speedSampleMs = 125;
  // While a download runs, its resume state is written this often (0: only at a pause), so that a
  // crash or a killed process loses at most this much progress.
  int32_t stateSaveIntervalMs = 10000;
  // The header reader tries again this often, this far apart, when a receive yields no byte before
  // the first 100 bytes of a response have arrived.
  int32_t headerZeroReadRetries = 10;
  int32_t headerZeroReadPauseMs = 1;
};

}  // namespace dravo
