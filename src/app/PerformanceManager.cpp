/*
 * Turns each report of the transferring-download count into the performance-mode and animation
 * flags, logging only when a flag flips, then notifies through `changed` and, for a new count, the
 * notification centre.
 */
#include "app/PerformanceManager.h"

#include "model/NotificationNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {
QString onOff(bool on) { return on ? QStringLiteral("enabled") : QStringLiteral("disabled"); }
}  // namespace

PerformanceManager::PerformanceManager(QObject* parent) : QObject(parent) {
  platform::dlog(QStringLiteral("🚀 PerformanceManager initialized"));
}

void PerformanceManager::updateActiveDownloadCount(int count) {
  const int previous = activeDownloadCount_;
  activeDownloadCount_ = count;
  // Strictly above the threshold: with it at 5, a count of 5 keeps normal mode and 6 turns
  // performance mode on.
  const bool performanceMode = count > performanceModeThreshold;
  if (performanceMode != isPerformanceModeEnabled_) {
    isPerformanceModeEnabled_ = performanceMode;
    platform::dlog(QStringLiteral("🔄 Performance mode ") + onOff(performanceMode) + QStringLiteral(" - Downloads: ") +
                   QString::number(count));
  }
  // Animations stay on up to and including 10 downloads and stop at 11.
  const bool animations = count <= maxConcurrentDownloads;
  if (animations != animationsEnabled_) {
    animationsEnabled_ = animations;
    platform::dlog(QStringLiteral("🎬 Animations ") + onOff(animations) + QStringLiteral(" - Downloads: ") +
                   QString::number(count));
  }
  emit changed();
  // `changed` fires even for a repeated count, but the centre post is skipped: reporting 3 after 3
  // posts nothing.
  if (count == previous) return;
  // shouldReduceAnimations has its own bound of 4, so it is already true at 4 while performance
  // mode waits for 6.
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kDownloadCountChanged),
                                                     {{QStringLiteral("count"), count},
                                                      {QStringLiteral("performanceMode"), performanceMode},
                                                      {QStringLiteral("animationsEnabled"), animationsEnabled_},
                                                      {QStringLiteral("shouldReduceAnimations"), count >= 4}});
}

}  // namespace app
