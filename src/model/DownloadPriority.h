#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace model {

// Priority stored with each download record.
enum class DownloadPriority { low, normal, high, urgent };

// The stored text of a priority: "Low", "Normal", "High", "Urgent".
QString downloadPriorityText(DownloadPriority priority);
// The priority whose text is exactly `text` (letter case included); nullopt for any other text.
std::optional<DownloadPriority> downloadPriorityFromText(const QString& text);
// Every priority, in declaration order.
const QList<DownloadPriority>& allDownloadPriorities();

}  // namespace model
