#include "app/PerformanceManager.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace app {

PerformanceManager::PerformanceManager(QObject* parent) : QObject(parent) {}

void PerformanceManager::updateActiveDownloadCount(int count) {
  const int previous = activeDownloadCount_;
  activeDownloadCount_ = count;
  const bool performanceMode = count >= 6;
  if (performanceMode != isPerformanceModeEnabled_) {
    isPerformanceModeEnabled_ = performanceMode;
    platform::dlog(QStringLiteral("🔄 Performance mode ") + (performanceMode ? "enabled" : "disabled"));
  }
  const bool animations = count < 11;
  if (animations != animationsEnabled_) {
    animationsEnabled_ = animations;
    platform::dlog(QStringLiteral("🎬 Animations ") + (animations ? "enabled" : "disabled"));
  }
  emit changed();
  if (count != previous) platform::NotificationCenter::defaultCenter().post(QStringLiteral("downloadCountChanged"));
}

}  // namespace app
