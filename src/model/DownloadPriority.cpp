/*
 * Maps each download priority to its stored text and back; reading compares the text against every
 * priority's own text in turn, so the two directions cannot disagree.
 */
#include "model/DownloadPriority.h"

namespace model {

QString downloadPriorityText(DownloadPriority priority) {
  switch (priority) {
    case DownloadPriority::low: return QStringLiteral("Low");
    case DownloadPriority::normal: return QStringLiteral("Normal");
    case DownloadPriority::high: return QStringLiteral("High");
    case DownloadPriority::urgent: return QStringLiteral("Urgent");
  }
  // Reached only for a value outside the four named cases, which is then written as "Normal".
  return QStringLiteral("Normal");
}

std::optional<DownloadPriority> downloadPriorityFromText(const QString& text) {
  for (DownloadPriority p : allDownloadPriorities()) {
    if (downloadPriorityText(p) == text) return p;
  }
  return std::nullopt;
}

const QList<DownloadPriority>& allDownloadPriorities() {
  static const QList<DownloadPriority> all{DownloadPriority::low, DownloadPriority::normal, DownloadPriority::high,
                                           DownloadPriority::urgent};
  return all;
}

}  // namespace model
