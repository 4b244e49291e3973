/*
 * Paints the tray item's two looks. makeStatusImage draws the speed and percentage text and two
 * rows of bars, at the positions and colours that app::menubar supplies. idleStatusIcon bundles
 * the idle symbol at several square sizes for the panel to choose from.
 */
#include "ui/windows/MenuBarStatusPicture.h"

#include "app/MenuBarSummary.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {
namespace {
namespace mb = app::menubar;

constexpr double kBarRadius = 1.5;
const char* const kIdleSymbol = "arrow.down.circle";

QColor colorOf(const mb::Rgba& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

void drawBars(QPainter& painter, mb::BarRow row, double value) {
  // Every bar is filled for any value; barColor derives each bar's colour from its index and the
  // value, so lit and unlit bars differ only in colour.
  for (int i = 0; i < mb::kBarCount; ++i) {
    QPainterPath bar;
    bar.addRoundedRect(mb::barRect(i, row), kBarRadius, kBarRadius);
    painter.fillPath(bar, colorOf(mb::barColor(i, value)));
  }
}
}  // namespace

QImage makeStatusImage(double speed, double progress) {
  QImage image(mb::kPictureWidth, mb::kPictureHeight, QImage::Format_ARGB32);
  // A ratio of 1 keeps logical and pixel sizes equal, so barRect and the text positions map one to
  // one onto pixels.
  image.setDevicePixelRatio(1.0);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const QFont font = kit::systemFont(8, QFont::DemiBold);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The baselines are derived from each line's bottom edge and the font's descent, so the
  // descenders stay inside the picture.
  painter.drawText(QPointF(mb::kTextLeft, mb::textBaseline(mb::kSpeedTextBottom, metrics.descent())),
                   mb::formatMenuBarSpeed(speed));
  painter.drawText(QPointF(mb::kTextLeft, mb::textBaseline(mb::kPercentTextBottom, metrics.descent())),
                   mb::percentText(progress));

  // The speed row gets a level derived from the speed by speedLevel, whereas the progress row
  // takes the progress value directly.
  drawBars(painter, mb::BarRow::speed, mb::speedLevel(speed));
  drawBars(painter, mb::BarRow::progress, progress);
  painter.end();
  return image;
}

QImage idleStatusImage(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  kit::drawSymbol(painter, QString::fromLatin1(kIdleSymbol), QRectF(0, 0, side, side), Qt::white);
  painter.end();
  return image;
}

QIcon idleStatusIcon() {
  QIcon icon;
  // Each size is rendered on its own rather than scaled, so the panel can pick a sharp pixmap for
  // its icon size.
  for (int side : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(idleStatusImage(side)));
  return icon;
}

}  // namespace ui
