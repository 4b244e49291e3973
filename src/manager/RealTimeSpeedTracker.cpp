/*
 * Turns repeated byte totals of a download into a smoothed speed and a display text. Each
 * AdaptiveSpeedTracker keeps the last total and time, an exponentially smoothed speed and a
 * running variance. That variance picks both how often a new sample is taken and how strongly it
 * counts. The shared RealTimeSpeedTracker keeps trackers by download id and formats speeds and
 * times. Numbers are rounded half-up on their decimal text, then written with the current locale's
 * digits and decimal point.
 */
#include "manager/RealTimeSpeedTracker.h"

#include "platform/Clock.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace manager {

namespace {

using Tracker = RealTimeSpeedTracker::AdaptiveSpeedTracker;

QDateTime now() { return platform::Clock::current().now(); }

double secondsBetween(const QDateTime& from, const QDateTime& to) {
  return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

// `value` (finite, not negative) with exactly `decimals` fraction digits, rounded half-up on its
// shortest decimal form (so 2.675 gives "2.68" as a person reads it), '.' as the separator.
std::string roundHalfUp(double value, int decimals) {
  char buffer[2048];
  // With fixed format and no precision, to_chars writes the shortest text that reads back as the
  // same double; if it fails, the text is "0".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");

  const size_t dot = text.find('.');
  std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);

  bool roundUp = false;
  // Only the first dropped digit decides. With 2 decimals, "1.005" keeps "00" and rounds up
  // because of the '5', giving "1.01"; a shorter fraction is padded with zeros.
  if (fraction.size() > static_cast<size_t>(decimals)) {
    roundUp = fraction[decimals] >= '5';
    fraction.resize(decimals);
  } else {
    fraction.append(decimals - fraction.size(), '0');
  }
  if (roundUp) {
    // The carry runs over whole and fraction digits together. For 9.995 the digits are "999", all
    // nines turn to "000", and a leading "1" makes "1000", which splits back into "10" and "00".
    std::string digits = whole + fraction;
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
    whole = digits.substr(0, digits.size() - decimals);
    fraction = digits.substr(digits.size() - decimals);
  }
  // With 0 decimals, 1.5 gives "2" and no separator.
  return decimals > 0 ? whole + "." + fraction : whole;
}

// The number text in the default locale: its digits and decimal separator, no grouping.
QString localizedNumber(const std::string& plain) {
  const QLocale locale;
  const QString point = locale.decimalPoint();
  const QString zero = locale.zeroDigit();
  const QList<uint> zeroCode = zero.toUcs4();
  // The digit mapping is only used when the locale's zero is a single code point other than ASCII
  // '0'; each digit then becomes that zero plus its value.
  const bool asciiDigits = zero == QLatin1String("0") || zeroCode.size() != 1;

  QString out;
  out.reserve(static_cast<qsizetype>(plain.size()));
  for (char c : plain) {
    if (c == '.') {
      out += point;
    } else if (asciiDigits) {
      out += QLatin1Char(c);
    } else {
      const char32_t code = static_cast<char32_t>(zeroCode.first() + static_cast<uint>(c - '0'));
      out += QString::fromUcs4(&code, 1);
    }
  }
  return out;
}

QString formatRow(double value, int decimals, const QString& unit) {
  const QString zero = decimals > 0 ? QStringLiteral("0.00") : QStringLiteral("0");
  // Negative, NaN or infinite values show as zero with the unit, written "0.00" or "0" to match
  // the decimals.
  if (!std::isfinite(value) || value < 0) return zero + QLatin1Char(' ') + unit;
  const QString number = localizedNumber(roundHalfUp(value, decimals));
  bool fallback = number.isEmpty() || number == QLatin1String("nan") || number == QLatin1String("inf") ||
                  number == QLatin1String("-inf");
  if (decimals > 0) fallback = fallback || number == QLatin1String("000.00") || number.startsWith(QLatin1String("000."));
  return (fallback ? zero : number) + QLatin1Char(' ') + unit;
}

}  // namespace

// ---------------------------------------------------------------- AdaptiveSpeedTracker

Tracker::AdaptiveSpeedTracker() : lastTimestamp_(now()) {}

Tracker::Update Tracker::update(qint64 bytes) {
  const QDateTime start = now();

  // The first call only sets the baseline, since one total gives no speed. It reports
  // "Connecting..." if bytes already arrived, else "Starting...".
  if (isFirstUpdate_) {
    startTime_ = start;
    lastTimestamp_ = start;
    lastBytes_ = bytes;
    isFirstUpdate_ = false;
    return {0, bytes > 0 ? QStringLiteral("Connecting...") : QStringLiteral("Starting...")};
  }

  // After markResuming, totals that have not grown keep moving the baseline. The first growth
  // reports "Connecting..." and becomes the new baseline, so the pause's gap is never counted as
  // speed.
  if (resumeState_ == ResumeState::waitingForConnection) {
    if (bytes <= lastBytes_) {
      lastBytes_ = bytes;
      lastTimestamp_ = start;
      return {0, QStringLiteral("Resuming...")};
    }
    resumeState_ = ResumeState::notResuming;
    lastBytes_ = bytes;
    lastTimestamp_ = start;
    return {0, QStringLiteral("Connecting...")};
  }

  // With variance below 1000 the wait is maxUpdateInterval, otherwise minUpdateInterval. Between
  // samples the last smoothed speed is reported unchanged, or "0.00 KB" before any speed exists.
  const double interval = variance_ < 1000 ? maxUpdateInterval : minUpdateInterval;
  if (secondsBetween(lastTimestamp_, start) < interval) {
    if (smoothedSpeed_ > 0) return {smoothedSpeed_, RealTimeSpeedTracker::formatSpeed(smoothedSpeed_)};
    return {0, QStringLiteral("0.00 KB")};
  }

  const double elapsed = secondsBetween(lastTimestamp_, now());
  const qint64 delta = bytes - lastBytes_;
  // A non-positive time or a total that went down skips the sample and keeps the old baseline.
  if (elapsed <= 0 || delta < 0) return {smoothedSpeed_, RealTimeSpeedTracker::formatSpeed(smoothedSpeed_)};

  const double instant = static_cast<double>(delta) / elapsed;
  // The first measured speed is taken as is, and later ones are blended in. The weight is half of
  // baseAlpha above a variance of 50000, baseAlpha above 10000, and 1.5 times baseAlpha otherwise,
  // so noisy speeds move the value less.
  if (smoothedSpeed_ == 0) {
    smoothedSpeed_ = instant;
  } else {
    double alpha;
    if (variance_ > 50000) {
      alpha = baseAlpha * 0.5;
    } else if (variance_ > 10000) {
      alpha = baseAlpha;
    } else {
      alpha = baseAlpha * 1.5;
    }
    smoothedSpeed_ = smoothedSpeed_ * (1 - alpha) + instant * alpha;
  }
  if (!(smoothedSpeed_ >= 0)) smoothedSpeed_ = 0;  // also catches NaN

  // Variance is a running average of the squared gap between the raw and the smoothed speed,
  // weighting the new value 0.05 and capped at 100000. The first measured sample leaves it at 0.
  if (sampleCount_ > 0) {
    const double difference = instant - smoothedSpeed_;
    variance_ = std::min(100000.0, difference * difference * 0.05 + variance_ * 0.95);
  }

  speedHistory_.push_back(instant);
  // Only the newest maxHistorySize raw speeds are kept.
  if (speedHistory_.size() > static_cast<size_t>(maxHistorySize)) {
    speedHistory_.erase(speedHistory_.begin(), speedHistory_.end() - maxHistorySize);
  }

  lastBytes_ = bytes;
  lastTimestamp_ = start;

  ++sampleCount_;
  // Once the count passes maxSampleCount, it is set back to 500 at the next multiple of 100.
  if (sampleCount_ % 100 == 0 && sampleCount_ > maxSampleCount) sampleCount_ = 500;

  return {smoothedSpeed_, RealTimeSpeedTracker::formatSpeed(smoothedSpeed_)};
}

// Returns the tracker to the state of a new one, so its next update sets the baseline again.
void Tracker::reset() {
  lastBytes_ = 0;
  lastTimestamp_ = now();
  isFirstUpdate_ = true;
  startTime_.reset();
  resumeState_ = ResumeState::notResuming;
  smoothedSpeed_ = 0;
  variance_ = 0;
  sampleCount_ = 0;
  speedHistory_.clear();
}

// ---------------------------------------------------------------- RealTimeSpeedTracker

RealTimeSpeedTracker& RealTimeSpeedTracker::shared() {
  static RealTimeSpeedTracker* tracker = new RealTimeSpeedTracker;  // lives for the whole run
  return *tracker;
}

void RealTimeSpeedTracker::markResuming(const QUuid& id) {
  auto it = trackers.find(id);
  // An unknown id or an empty entry is ignored.
  if (it == trackers.end() || !it->second) return;
  it->second->resumeState_ = AdaptiveSpeedTracker::ResumeState::waitingForConnection;
  // Zeroing the speed makes the first sample after the resume be taken as is rather than blended
  // with the speed from before.
  it->second->smoothedSpeed_ = 0;
}

// Units are binary: 1536 bytes per second is 1.5 KB, shown with no decimals and rounded half-up as
// "2 KB", while 5 MB per second shows as "5.00 MB". Zero, negative or NaN gives "0.00 KB".
QString RealTimeSpeedTracker::formatSpeed(double v) {
  if (!(v > 0)) return QStringLiteral("0.00 KB");
  if (v < 1024) return formatRow(v, 2, QStringLiteral("B"));
  if (v < 1048576) return formatRow(v / 1024, 0, QStringLiteral("KB"));
  if (v < 1073741824) return formatRow(v / 1048576, 2, QStringLiteral("MB"));
  return formatRow(v / 1073741824, 2, QStringLiteral("GB"));
}

// Minutes and hours appear only when needed: 45 gives "00:45" and 3725 gives "01:02:05". Hours are
// not wrapped at 24.
QString RealTimeSpeedTracker::formatTime(qint64 s) {
  if (s < 1) return QStringLiteral("00:00");
  const auto ll = [](qint64 v) { return static_cast<long long>(v); };
  if (s < 60) return QString::asprintf("00:%02lld", ll(s));
  if (s < 3600) return QString::asprintf("%02lld:%02lld", ll(s / 60), ll(s % 60));
  return QString::asprintf("%02lld:%02lld:%02lld", ll(s / 3600), ll((s % 3600) / 60), ll(s % 60));
}

void RealTimeSpeedTracker::resetTracker(const QUuid& id) {
  // An unknown id or an empty entry is ignored.
  auto it = trackers.find(id);
  if (it != trackers.end() && it->second) it->second->reset();
}

}  // namespace manager
