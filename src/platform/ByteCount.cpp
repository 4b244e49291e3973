/*
 * Turns a byte count into decimal-unit text. A non-positive count gives the fixed zero text, and
 * small counts may be spelled in bytes. Larger counts take KB, MB, GB or TB according to how the
 * rounded figure would print, and trimmedDecimal drops the trailing zeros.
 */
#include "platform/ByteCount.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

QString trimmedDecimal(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  return text;
}

}  // namespace

QString byteCountText(qint64 bytes, ByteCountStyle style) {
  if (bytes <= 0) return QStringLiteral("Zero KB");
  const double b = static_cast<double>(bytes);
  if (style.countBytes && bytes < 1000) {
    return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  }
  // Rounds to whole kilobytes with a floor of 1, so 400 bytes with countBytes off reads "1 KB".
  const qint64 kilobytes = std::max<qint64>(1, std::llround(b / 1e3));
  if (kilobytes < 1000) return QString::number(kilobytes) + QStringLiteral(" KB");
  // Tests the figure as it would print, so 999,960,000 bytes (which would show as "1000 MB")
  // becomes "1 GB" instead.
  if (std::round(b / 1e5) / 10 < 1000) return trimmedDecimal(b / 1e6, 1) + QStringLiteral(" MB");
  if (style.capAtGigabytes || std::round(b / 1e7) / 100 < 1000) return trimmedDecimal(b / 1e9, 2) + QStringLiteral(" GB");
  return trimmedDecimal(b / 1e12, 2) + QStringLiteral(" TB");
}

}  // namespace platform
