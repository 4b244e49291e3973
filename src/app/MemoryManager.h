#pragma once

#include <QList>
#include <QPointer>
#include <QtGlobal>

#include <functional>

class QAbstractNetworkCache;

namespace app {

// Checks the process's resident memory (every 300 s, from the launch) and empties the program's
// network caches when the process has grown large.
class MemoryManager {
 public:
  static constexpr quint64 maxMemoryUsage = 2147483648ULL;      // above: the full clean-up
  static constexpr quint64 optimalMemoryUsage = 1073741824ULL;  // above: the light clean-up
  static constexpr quint64 cleanupThreshold = 536870912ULL;     // caches above this are emptied by the light one

  enum class Cleanup { none, light, full };
  static Cleanup cleanupFor(quint64 residentBytes);

  // The resident size of this process in bytes (/proc/self/statm), 0 when it cannot be read.
  static quint64 residentSize();

  // A network cache of the program that the clean-ups may empty.
  void addNetworkCache(QAbstractNetworkCache* cache);

  void checkMemoryUsage();
  void performMemoryCleanup();
  void performLightCleanup();

  // Where the resident size comes from (tests).
  std::function<quint64()> readResidentSize = &MemoryManager::residentSize;

 private:
  void clearCaches();
  QList<QPointer<QAbstractNetworkCache>> caches_;
};

}  // namespace app
