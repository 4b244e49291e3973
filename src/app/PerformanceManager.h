#pragma once

#include "manager/ports/ShellServices.h"
#include "platform/AnimationSwitch.h"

#include <QObject>

namespace app {

// Holds the number of downloads that are transferring (behind the limit of concurrent downloads)
// and derives two modes from it: the performance mode for many parallel downloads, and whether
// animations run. Every report is announced through `changed` (also an equal count); a change
// of the count is posted as "downloadCountChanged".
class PerformanceManager : public QObject, public manager::PerformanceService, public platform::AnimationSwitch {
  Q_OBJECT
 public:
  static constexpr int maxDownloadsForNormalMode = 5;
  static constexpr int performanceModeThreshold = 5;  // the mode begins above this count
  static constexpr int maxConcurrentDownloads = 10;   // animations stay on up to this count

  explicit PerformanceManager(QObject* parent = nullptr);

  int activeDownloadCount() const override { return activeDownloadCount_; }
  bool isPerformanceModeEnabled() const override { return isPerformanceModeEnabled_; }
  bool animationsEnabled() const override { return animationsEnabled_; }
  void updateActiveDownloadCount(int count) override;

 signals:
  void changed();

 private:
  int activeDownloadCount_ = 0;
  bool isPerformanceModeEnabled_ = false;
  bool animationsEnabled_ = true;
};

}  // namespace app
