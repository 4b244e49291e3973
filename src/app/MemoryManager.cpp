/*
 * Picks a clean-up level from the process's resident size and empties the registered network
 * caches. Above 2 GiB they are always emptied; above 1 GiB they are emptied only when together
 * they hold more than 512 MiB.
 */
#include "app/MemoryManager.h"

#include "platform/Log.h"

#include <QAbstractNetworkCache>
#include <QFile>

#include <unistd.h>

namespace app {

MemoryManager::Cleanup MemoryManager::cleanupFor(quint64 residentBytes) {
  // Both limits are strict: exactly 1 GiB resident means no clean-up, and 1.5 GiB means the light
  // one.
  if (residentBytes > maxMemoryUsage) return Cleanup::full;
  if (residentBytes > optimalMemoryUsage) return Cleanup::light;
  return Cleanup::none;
}

quint64 MemoryManager::residentSize() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readLine().simplified().split(' ');
  if (fields.size() < 2) return 0;
  bool ok = false;
  // The second statm field is the resident page count; for example, 25000 pages of 4096 bytes give
  // 102,400,000 bytes.
  const quint64 pages = fields[1].toULongLong(&ok);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return ok && pageSize > 0 ? pages * static_cast<quint64>(pageSize) : 0;
}

void MemoryManager::addNetworkCache(QAbstractNetworkCache* cache) { caches_.append(cache); }

void MemoryManager::clearCaches() {
  for (const auto& cache : caches_) {
    // A QPointer entry turns null once its cache is destroyed, so destroyed caches are skipped
    // here and in the light total.
    if (cache) cache->clear();
  }
}

void MemoryManager::checkMemoryUsage() {
  switch (cleanupFor(readResidentSize())) {
    case Cleanup::full:
      performMemoryCleanup();
      break;
    case Cleanup::light:
      performLightCleanup();
      break;
    case Cleanup::none:
      break;
  }
}

void MemoryManager::performMemoryCleanup() {
  platform::dlog(QStringLiteral("🧹 Performing memory cleanup..."));
  clearCaches();
  platform::dlog(QStringLiteral("✅ Memory cleanup completed"));
}

void MemoryManager::performLightCleanup() {
  platform::dlog(QStringLiteral("⚡ Performing light memory optimization..."));
  quint64 cached = 0;
  for (const auto& cache : caches_) {
    // A negative reported size counts as zero in the total.
    if (cache) cached += static_cast<quint64>(std::max<qint64>(0, cache->cacheSize()));
  }
  if (cached > cleanupThreshold) clearCaches();
  platform::dlog(QStringLiteral("✅ Light memory optimization completed"));
}

}  // namespace app
