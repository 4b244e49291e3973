#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace manager {

// Turns a download's successive byte counts into a steady speed figure and its display text: an
// exponential moving average whose sampling pace and weight follow the measured variance (a steady
// transfer is sampled every 2.0 s with a heavy weight, an erratic one every 0.5 s with a light one).
// One tracker per download, kept in `trackers`. Main thread only; time from the platform clock.
class RealTimeSpeedTracker {
 public:
  class AdaptiveSpeedTracker {
   public:
    enum class ResumeState { notResuming, waitingForConnection, receivingData, completed };
    struct Update {
      double speed = 0;
      QString text;
    };

    AdaptiveSpeedTracker();

    // Feeds the download's total downloaded byte count.
    Update update(qint64 bytes);
    // Back to the just-created state.
    void reset();

    qint64 lastBytes() const { return lastBytes_; }
    const QDateTime& lastTimestamp() const { return lastTimestamp_; }
    double smoothedSpeed() const { return smoothedSpeed_; }
    double variance() const { return variance_; }
    int sampleCount() const { return sampleCount_; }
    bool isFirstUpdate() const { return isFirstUpdate_; }
    const std::optional<QDateTime>& startTime() const { return startTime_; }
    const std::vector<double>& speedHistory() const { return speedHistory_; }
    ResumeState resumeState() const { return resumeState_; }

    static constexpr int maxSampleCount = 1000;
    static constexpr int maxHistorySize = 50;
    static constexpr double minUpdateInterval = 0.5;
    static constexpr double maxUpdateInterval = 2.0;
    static constexpr double baseAlpha = 0.3;

   private:
    friend class RealTimeSpeedTracker;

    qint64 lastBytes_ = 0;
    QDateTime lastTimestamp_;
    double smoothedSpeed_ = 0;
    double variance_ = 0;
    int sampleCount_ = 0;
    bool isFirstUpdate_ = true;
    std::optional<QDateTime> startTime_;
    std::vector<double> speedHistory_;
    ResumeState resumeState_ = ResumeState::notResuming;
  };

  static RealTimeSpeedTracker& shared();

  // The tracker of each download, keyed by the download's id. Callers look up, store and remove
  // entries directly.
  std::map<QUuid, std::shared_ptr<AdaptiveSpeedTracker>> trackers;

  // Prepares the tracker of `id` (if any) for a download that comes back from a pause.
  void markResuming(const QUuid& id);
  // Resets the tracker of `id`, if there is one.
  void resetTracker(const QUuid& id);
  // Forgets the tracker of `id`.
  void removeTracker(const QUuid& id) { trackers.erase(id); }

  // "0.00 KB" for nothing; B, MB and GB with two decimals, KB with none. Half-up rounding, the
  // default locale's digits and decimal separator, no grouping.
  static QString formatSpeed(double bytesPerSecond);
  // "MM:SS" below an hour, "HH:MM:SS" from an hour on (the hours grow as needed); "00:00" below 1 s.
  static QString formatTime(qint64 seconds);

 private:
  RealTimeSpeedTracker() = default;
};

}  // namespace manager
