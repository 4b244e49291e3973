/*
 * Paints the statistics tabs' cards and rows, and builds the shared page that holds them. Each
 * view gets its rounded background from kit::CardFrame and then paints its own content inside an
 * inner rectangle whose insets repeat the style's padding. Its sizeHint adds up the same margins,
 * lines and gaps that the paint code uses. StatisticsRow takes everything it shows from a Look,
 * which the activity and metric rows build from their data. StatisticsPage keeps one column that
 * derived tabs fill, and empties and refills it on every changed signal of the data manager.
 */
#include "ui/account/StatisticsCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/sources/AddControls.h"

namespace ui {
namespace {

QColor white(double opacity) { return withOpacity(Qt::white, opacity); }

// The look of the cards (radius 12, white at 0.05, a 1-point outline of their colour at 0.2) and
// of the rows (radius 8, white at 0.03, a 0.5-point white outline at 0.05).
kit::CardStyle cardStyle(const QColor& color) {
  kit::CardStyle style;
  style.radius = 12;
  style.fill = white(0.05);
  style.stroke = withOpacity(color, 0.2);
  style.strokeWidth = 1;
  style.shadow = Qt::transparent;
  // These insets are repeated by hand as the 12-point inner rectangles of StatCard and
  // DetailedStatCard and in their size hints, so a change here must be made there too.
  style.padding = QMargins(12, 12, 12, 12);
  return style;
}

kit::CardStyle rowStyle() {
  kit::CardStyle style;
  style.radius = 8;
  style.fill = white(0.03);
  style.stroke = white(0.05);
  style.strokeWidth = 0.5;
  style.shadow = Qt::transparent;
  // Matches StatisticsRow's inner rectangle (12 sideways, 8 above and below) and the 8-point top
  // and bottom terms of its size hint.
  style.padding = QMargins(12, 8, 12, 8);
  return style;
}

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// Paints one line, cut with an ellipsis to the rectangle's width in the given font; TextSingleLine
// makes line breaks inside outside text print as spaces instead of wrapping.
void drawText(QPainter& p, const QRectF& r, const QFont& font, const QColor& color, const QString& text, int flags,
              Qt::TextElideMode elide = Qt::ElideRight) {
  p.setFont(font);
  p.setPen(color);
  const QString shown = QFontMetrics(font).elidedText(text, elide, static_cast<int>(r.width()));
  p.drawText(r, flags | Qt::TextSingleLine, shown);
}

// The largest size, at most `pixelSize`, at which `text` fits `width`.
QFont fitting(const QString& text, qreal pixelSize, QFont::Weight weight, qreal width) {
  QFont font = kit::systemFont(pixelSize, weight);
  // Steps down one pixel at a time and stops at 9 pixels, so a text that is still too wide keeps
  // that size and drawText elides it.
  while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > width) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  return font;
}

}  // namespace

// ---- StatCard -------------------------------------------------------------------------------

StatCard::StatCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
                   QWidget* parent)
    : kit::CardFrame(cardStyle(color), parent), title_(title), value_(value), icon_(icon), color_(color) {
  // Ignored makes the layout disregard the width hints and share the row's width freely, while
  // Fixed pins the height to sizeHint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize StatCard::sizeHint() const {
  // Top padding, symbol, gap, the value line at the unshrunk 16-pixel font, gap, the title line,
  // bottom padding: the same steps paintEvent walks down.
  const int height = 12 + kit::symbolSide(20) + 8 + lineHeight(kit::systemFont(16, QFont::Bold)) + 8 +
                     lineHeight(kit::systemFont(11, QFont::Medium)) + 12;
  return QSize(100, height);
}

// Only the height is binding; the width of 10 lets the card be squeezed, and fitting and elision
// keep its texts inside.
QSize StatCard::minimumSizeHint() const { return QSize(10, sizeHint().height()); }

void StatCard::paintEvent(QPaintEvent* event) {
  kit::CardFrame::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = cardRect().adjusted(12, 12, -12, -12);
  const int side = kit::symbolSide(20);
  kit::drawSymbol(p, icon_, QRectF(inner.center().x() - side / 2.0, inner.top(), side, side), color_);
  qreal y = inner.top() + side + 8;
  // The value's row keeps the height of the full-size font even when fitting chose a smaller one,
  // so the title sits at the same place in every card and a shrunken value is centred in that row.
  const QFont valueFont = fitting(value_, 16, QFont::Bold, inner.width());
  drawText(p, QRectF(inner.left(), y, inner.width(), lineHeight(kit::systemFont(16, QFont::Bold))), valueFont,
           Qt::white, value_, Qt::AlignCenter);
  y += lineHeight(kit::systemFont(16, QFont::Bold)) + 8;
  const QFont titleFont = fitting(title_, 11, QFont::Medium, inner.width());
  drawText(p, QRectF(inner.left(), y, inner.width(), lineHeight(titleFont)), titleFont, white(0.7), title_,
           Qt::AlignCenter);
}

// ---- DetailedStatCard -----------------------------------------------------------------------

DetailedStatCard::DetailedStatCard(const QString& title, qint64 downloads, const QString& size, const QString& speed,
                                   const QColor& color, QWidget* parent)
    : kit::CardFrame(cardStyle(color), parent), title_(title), color_(color) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The labels pair with values_ by index; paintEvent walks labels_ and reads the value at the
  // same index.
  labels_ = {tr("Downloads:"), tr("Size:"), tr("Speed:")};
  values_ = {QString::number(downloads), size, speed};
}

QSize DetailedStatCard::sizeHint() const {
  const int line = lineHeight(kit::systemFont(10, QFont::Medium));
  // Padding, title line, gap, three label lines with two 4-point gaps between them, and padding;
  // paintEvent advances by line + 4 per row, and the gap after the last row is never drawn.
  return QSize(160, 12 + lineHeight(kit::systemFont(12, QFont::DemiBold)) + 8 + 3 * line + 2 * 4 + 12);
}

QSize DetailedStatCard::minimumSizeHint() const { return QSize(10, sizeHint().height()); }

void DetailedStatCard::paintEvent(QPaintEvent* event) {
  kit::CardFrame::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = cardRect().adjusted(12, 12, -12, -12);
  const QFont titleFont = kit::systemFont(12, QFont::DemiBold);
  drawText(p, QRectF(inner.left(), inner.top(), inner.width(), lineHeight(titleFont)), titleFont, Qt::white, title_,
           Qt::AlignLeft | Qt::AlignVCenter);
  const QFont labelFont = kit::systemFont(10, QFont::Medium);
  const QFont valueFont = kit::systemFont(10, QFont::DemiBold);
  const int line = lineHeight(labelFont);
  qreal y = inner.top() + lineHeight(titleFont) + 8;
  for (int i = 0; i < labels_.size(); ++i) {
    const QRectF row(inner.left(), y, inner.width(), line);
    // The value is right-aligned in what remains after the label plus 6 points, so a long value is
    // elided instead of running over its label.
    const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(labels_[i]);
    drawText(p, row, labelFont, white(0.7), labels_[i], Qt::AlignLeft | Qt::AlignVCenter);
    drawText(p, row.adjusted(labelWidth + 6, 0, 0, 0), valueFont, color_, values_[i],
             Qt::AlignRight | Qt::AlignVCenter);
    y += line + 4;
  }
}

// ---- StatisticsRow --------------------------------------------------------------------------

StatisticsRow::StatisticsRow(Look look, QWidget* parent) : kit::CardFrame(rowStyle(), parent), look_(std::move(look)) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize StatisticsRow::sizeHint() const {
  return QSize(300, 8 + lineHeight(kit::systemFont(12, QFont::DemiBold)) + 2 +
                        lineHeight(kit::systemFont(10, QFont::Medium)) + 8);
}

QSize StatisticsRow::minimumSizeHint() const { return QSize(10, sizeHint().height()); }

void StatisticsRow::paintEvent(QPaintEvent* event) {
  kit::CardFrame::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF text = cardRect().adjusted(12, 8, -12, -8);
  // With no symbol the title starts at the left padding; with one, the text area moves right by
  // the 16-point symbol and a 12-point gap.
  if (!look_.symbol.isEmpty()) {
    const int side = kit::symbolSide(16);
    kit::drawSymbol(p, look_.symbol, QRectF(text.left(), text.center().y() - side / 2.0, side, side),
                    look_.symbolColor);
    text.setLeft(text.left() + side + 12);
  }
  // The trailing text is painted first against the full width, then the right edge shrinks by its
  // width plus 12, so title and subtitle are elided before they reach it.
  drawText(p, text, look_.trailingFont, look_.trailingColor, look_.trailing, Qt::AlignRight | Qt::AlignVCenter);
  text.setRight(text.right() - QFontMetrics(look_.trailingFont).horizontalAdvance(look_.trailing) - 12);
  const QFont titleFont = kit::systemFont(12, QFont::DemiBold);
  const QFont subtitleFont = kit::systemFont(10, QFont::Medium);
  drawText(p, QRectF(text.left(), text.top(), text.width(), lineHeight(titleFont)), titleFont, Qt::white, look_.title,
           Qt::AlignLeft | Qt::AlignVCenter, look_.titleElide);
  drawText(p, QRectF(text.left(), text.top() + lineHeight(titleFont) + 2, text.width(), lineHeight(subtitleFont)),
           subtitleFont, look_.subtitleColor, look_.subtitle, Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- RealActivityRow ------------------------------------------------------------------------

namespace {

// Maps the status to a symbol and colour; the name elides in the middle so both its start and its
// end stay readable, and the time takes the trailing place in a small, dimmed font.
StatisticsRow::Look activityLook(const account::RecentActivityItem& activity) {
  StatisticsRow::Look look;
  switch (activity.status) {
    case account::ActivityStatus::completed:
      look.symbol = QStringLiteral("checkmark.circle.fill");
      look.symbolColor = SystemColor::green();
      break;
    case account::ActivityStatus::inProgress:
      look.symbol = QStringLiteral("arrow.clockwise.circle.fill");
      look.symbolColor = SystemColor::blue();
      break;
    case account::ActivityStatus::failed:
      look.symbol = QStringLiteral("xmark.circle.fill");
      look.symbolColor = SystemColor::red();
      break;
  }
  look.title = activity.title;
  look.titleElide = Qt::ElideMiddle;
  look.subtitle = activity.subtitle;
  look.subtitleColor = white(0.7);
  look.trailing = activity.time;
  look.trailingFont = kit::systemFont(10, QFont::Medium);
  look.trailingColor = white(0.6);
  return look;
}

// No symbol is set, so the text starts at the left padding; the value is the trailing text in bold
// blue and the date is the dimmed subtitle.
StatisticsRow::Look metricLook(const QString& title, const QString& value, const QString& date) {
  StatisticsRow::Look look;
  look.title = title;
  look.subtitle = date;
  look.subtitleColor = white(0.6);
  look.trailing = value;
  look.trailingFont = kit::systemFont(12, QFont::Bold);
  look.trailingColor = SystemColor::blue();
  return look;
}

}  // namespace

RealActivityRow::RealActivityRow(const account::RecentActivityItem& activity, QWidget* parent)
    : StatisticsRow(activityLook(activity), parent), activity_(activity) {}

// ---- PerformanceMetric ----------------------------------------------------------------------

PerformanceMetric::PerformanceMetric(const QString& title, const QString& value, const QString& date, QWidget* parent)
    : StatisticsRow(metricLook(title, value, date), parent) {}

// ---- StatisticsPage -------------------------------------------------------------------------

StatisticsPage::StatisticsPage(account::StatisticsDataManager& statisticsData, const kit::AnimationSwitch& performance,
                               const QString& name, QWidget* parent)
    : QWidget(parent), statisticsData_(statisticsData), performance_(performance) {
  setObjectName(name);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(16);
  // Every changed signal of the manager empties and refills the column through rebuild.
  connect(&statisticsData_, &account::StatisticsDataManager::changed, this, &StatisticsPage::rebuild);
}

void StatisticsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only shows sent by the program itself, such as switching to the tab, reload; spontaneous ones
  // from the window system, such as restoring a minimised window, do not.
  if (!event->spontaneous()) refreshOnAppear();
}

void StatisticsPage::refreshOnAppear() { statisticsData_.reload(); }

QWidget* StatisticsPage::sectionHeader(const QString& text, bool showsLoading) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeSectionHeader(text, row));
  layout->addStretch(1);
  // The spinner is added only if a load is running when the header is built, and it goes away only
  // when the column is rebuilt.
  if (showsLoading && statisticsData_.isLoading()) {
    // The small indicator, at 0.8 of its size, white at 60 %.
    auto* spinner = new Spinner(performance_, 13, withOpacity(Qt::white, 0.6), row);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
  }
  return row;
}

void StatisticsPage::rebuild() {
  // fill is pure virtual, so calling rebuild from StatisticsPage's own constructor would reach no
  // override.
  clearLayout(column_);
  fill(column_);
}

void clearLayout(QLayout* layout) {
  // takeAt(0) runs until it returns null; a nested layout's item is the layout itself, so
  // clearLayout empties it first and delete item then removes it.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) delete widget;
    if (QLayout* nested = item->layout()) clearLayout(nested);
    delete item;
  }
}

QLabel* makeSectionHeader(const QString& text, QWidget* parent) {
  return kit::makeLabel(text, kit::systemFont(16, QFont::DemiBold), Qt::white, parent);
}

}  // namespace ui
