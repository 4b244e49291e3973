#pragma once

#include "platform/ChildProcesses.h"

#include <QPointer>
#include <QProcess>
#include <QString>

#include <cmath>

namespace manager {

// Small pieces the view model's operations share for their log lines and process checks.

// A progress fraction as whole per cent ("40" for 0.405); 0 when it is not a usable number.
inline QString percentText(double progress) {
  const double percent = progress * 100;
  if (!std::isfinite(percent) || std::fabs(percent) >= 9.2e18) return QStringLiteral("0");
  return QString::number(static_cast<qint64>(percent));
}

inline QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The record's process is one of ours and still running (not yet reaped).
inline bool isRunningChild(const QPointer<QProcess>& process) {
  return process && platform::ChildProcesses::shared().isRunningChild(process.data());
}

}  // namespace manager
