#pragma once

#include "manager/ports/ShellServices.h"

#include <QObject>

namespace app {

// Holds the number of active downloads (behind the limit of concurrent downloads) and derives
// the performance mode and whether animations run from it.
class PerformanceManager : public QObject, public manager::PerformanceService {
  Q_OBJECT
 public:
  explicit PerformanceManager(QObject* parent = nullptr);

  int activeDownloadCount() const override { return activeDownloadCount_; }
  bool isPerformanceModeEnabled() const override { return isPerformanceModeEnabled_; }
  bool animationsEnabled() const { return animationsEnabled_; }
  void updateActiveDownloadCount(int count) override;

 signals:
  void changed();

 private:
  int activeDownloadCount_ = 0;
  bool isPerformanceModeEnabled_ = false;
  bool animationsEnabled_ = true;
};

}  // namespace app
