/*
 * Custom-painted widgets that share two background painters: paintGlass, a translucent light
 * panel, and paintField, a darker inset field. PaintedButton draws everything from a ButtonLook:
 * its shadow margins grow both its size hint and its paint area, its body is scaled when pressed
 * or disabled, and it centres a symbol and text. The line edits paint their background first, then
 * let QLineEdit draw the text over a transparent base. The remaining widgets are a repeating
 * spinner, a middle-eliding label, a segmented picker of integers, and a folder chooser that
 * reports its result through a callback.
 */
#include "ui/sources/AddControls.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace ui {

// ---- PaintedButton ------------------------------------------------------------------------------

PaintedButton::PaintedButton(const QString& text, const ButtonLook& look, QWidget* parent)
    : kit::Button(text, kit::Button::Role::plain, parent), look_(look) {
  // A point-sized font has a pixelSize of -1, so any look without a pixel-sized font gets this
  // system font.
  if (look_.font.pixelSize() <= 0) look_.font = kit::systemFont(13, QFont::DemiBold);
  setFont(look_.font);
}

void PaintedButton::setLook(const ButtonLook& look) {
  look_ = look;
  if (look_.font.pixelSize() <= 0) look_.font = kit::systemFont(13, QFont::DemiBold);
  setFont(look_.font);
  // A new look can change the shape or the shadow, so the cached shadow is dropped.
  shadowCache_.clear();
  updateGeometry();
  update();
}

// The room for the shadow: radius r on the left and right, r minus the y offset on top (never
// below 0), and r plus the rounded-up y offset below. For example, r 8 with offset y 3 gives 8, 5,
// 8 and 11.
QMargins PaintedButton::shadowMargins() const {
  if (look_.shadow.alpha() == 0) return {};
  const int r = look_.shadowRadius;
  return QMargins(r, std::max(0, r - static_cast<int>(look_.shadowOffset.y())), r,
                  r + static_cast<int>(std::ceil(look_.shadowOffset.y())));
}

QSize PaintedButton::sizeHint() const {
  const QFontMetrics metrics(look_.font);
  int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (!look_.symbol.isEmpty()) {
    // A symbolPoints of 0 or less sizes the symbol from the font's pixel size; the spacing is
    // added only when there is text beside the symbol.
    const int side = kit::symbolSide(look_.symbolPoints > 0 ? look_.symbolPoints : look_.font.pixelSize());
    width += side + (text().isEmpty() ? 0 : look_.spacing);
    height = std::max(height, side);
  }
  return QSize(width + look_.padding.left() + look_.padding.right(), height + look_.padding.top() + look_.padding.bottom())
      .grownBy(shadowMargins());
}

void PaintedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The body excludes the shadow margins, so the shadow is drawn in the widget's outer band.
  const QRectF body = QRectF(rect()).marginsRemoved(shadowMargins().toMarginsF());
  const bool enabled = isEnabled();
  // A pressed button shrinks to 97% about the body's centre; a disabled one uses disabledScale_
  // and disabledOpacity_ instead.
  const qreal scale = enabled ? (isDown() ? 0.97 : 1.0) : disabledScale_;
  if (scale != 1.0) {
    painter.translate(body.center());
    painter.scale(scale, scale);
    painter.translate(-body.center());
  }
  if (!enabled) painter.setOpacity(disabledOpacity_);
  // A negative radius gives a capsule whose ends are half the body's height.
  const qreal radius = look_.radius < 0 ? body.height() / 2 : look_.radius;
  const QPainterPath shape = kit::roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius);
  if (look_.shadow.alpha() > 0) shadowCache_.draw(painter, shape, look_.shadow, look_.shadowRadius, look_.shadowOffset, true);
  if (look_.fill.style() != Qt::NoBrush) {
    QBrush fill = look_.fill;
    // Converting to logical mode with a transform that maps the unit square onto the body puts the
    // gradient's 0 and 1 stops on the body's edges, not on the shadow margins.
    if (const QGradient* g = fill.gradient(); g && g->coordinateMode() == QGradient::ObjectBoundingMode) {
      // The gradient spans the button's body.
      QTransform t;
      t.translate(body.left(), body.top());
      t.scale(body.width(), body.height());
      QGradient copy = *g;
      copy.setCoordinateMode(QGradient::LogicalMode);
      fill = QBrush(copy);
      fill.setTransform(t);
    }
    painter.fillPath(shape, fill);
  }
  // The hover tint is white at alpha 16, or 30 while pressed; a disabled button gets none.
  if (underMouse() && enabled) painter.fillPath(shape, QColor(255, 255, 255, isDown() ? 30 : 16));
  if (look_.stroke.alpha() > 0 && look_.strokeWidth > 0) {
    painter.setPen(QPen(look_.stroke, look_.strokeWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }
  if (hasFocus()) {
    painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(kit::roundedRect(body.adjusted(1, 1, -1, -1), radius));
  }

  const QFontMetrics metrics(look_.font);
  const int side = look_.symbol.isEmpty() ? 0 : kit::symbolSide(look_.symbolPoints > 0 ? look_.symbolPoints : look_.font.pixelSize());
  const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  const int gap = side > 0 && textWidth > 0 ? look_.spacing : 0;
  const qreal contentWidth = side + gap + textWidth;
  // The content is centred as one block: a 14-px symbol, a 6-px gap and 60 px of text make 80 px,
  // starting 40 px left of the centre.
  qreal x = body.center().x() - contentWidth / 2;
  const auto drawSymbolAt = [&](qreal left) {
    kit::drawSymbol(painter, look_.symbol, QRectF(left, body.center().y() - side / 2.0, side, side), look_.text);
  };
  if (side > 0 && !look_.symbolAfterText) {
    drawSymbolAt(x);
    x += side + gap;
  }
  if (textWidth > 0) {
    painter.setFont(look_.font);
    painter.setPen(look_.text);
    painter.drawText(QRectF(x, body.top(), textWidth + 1, body.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += textWidth + gap;
  }
  // With symbolAfterText, the symbol is drawn after the text, and `x` already includes the gap.
  if (side > 0 && look_.symbolAfterText) drawSymbolAt(x);
}

// ---- Spinner ------------------------------------------------------------------------------------

Spinner::Spinner(const kit::AnimationSwitch& performance, int side, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color), turn_(this, performance, 0.0, [this] { update(); }) {
  setFixedSize(side, side);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is a seventh of the width, at least 1.5; a 21-px spinner draws with a 3-px pen.
  const qreal pen = std::max(1.5, width() / 7.0);
  const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  painter.setPen(QPen(withOpacity(color_, 0.25), pen));
  painter.drawEllipse(r);
  painter.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt angles are in sixteenths of a degree: the arc starts at the top (90°) and moves back by the
  // turn fraction of a full circle, sweeping 100° clockwise, so a turn from 0 to 1 spins it once
  // clockwise.
  const int start = static_cast<int>(-360.0 * 16 * turn_.value()) + 90 * 16;
  painter.drawArc(r, start, -100 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing restarts from 0 only when no animation is running; each turn lasts 0.9 s at a constant
  // rate and repeats until hidden.
  if (!turn_.isAnimating()) {
    turn_.setNow(0);
    kit::Timing timing = kit::Timing::linear(0.9);
    timing.repeatForever = true;
    turn_.animateTo(1.0, timing);
  }
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Stopping on hide means a spinner that is not visible schedules no repaints.
  turn_.stop();
}

// ---- Glass --------------------------------------------------------------------------------------

void paintGlass(QPainter& painter, const QRectF& rect, qreal radius) {
  // Save and restore leave the caller's painter state as it was.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect.adjusted(0.6, 0.6, -0.6, -0.6);
  const QPainterPath shape = kit::roundedRect(r, radius);
  painter.fillPath(shape, QColor(255, 255, 255, 31));
  painter.fillPath(shape, kit::diagonalGradient(r, {QColor(255, 255, 255, 51), QColor(255, 255, 255, 13)}));
  painter.setPen(QPen(QColor(0, 0, 0, 77), 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  painter.restore();
}

GlassLineEdit::GlassLineEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setTextMargins(12, 8, 12, 8);
  QPalette p = palette();
  // A transparent base lets QLineEdit's own paint leave the glass background visible.
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, SystemColor::primary());
  p.setColor(QPalette::PlaceholderText, SystemColor::tertiary());
  setPalette(p);
}

QSize GlassLineEdit::sizeHint() const {
  const QFontMetrics metrics(font());
  // The height is the font's height plus the 8-px top and bottom text margins, plus 2.
  return QSize(200, metrics.height() + 16 + 2);
}

void GlassLineEdit::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    paintGlass(painter, QRectF(rect()), 8);
    if (hasFocus()) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.6), 1.5));
      painter.drawPath(kit::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8));
    }
  }
  QLineEdit::paintEvent(event);
}

void paintField(QPainter& painter, const QRectF& rect, bool focused) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = kit::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6);
  painter.fillPath(shape, QColor(0, 0, 0, 72));
  // When focused, the outline changes to an accent-coloured 1.5-px stroke.
  painter.setPen(focused ? QPen(withOpacity(SystemColor::accent(), 0.8), 1.5) : QPen(QColor(255, 255, 255, 46), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  painter.restore();
}

RoundedLineEdit::RoundedLineEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setTextMargins(6, 4, 6, 4);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, SystemColor::primary());
  p.setColor(QPalette::PlaceholderText, SystemColor::tertiary());
  setPalette(p);
}

// The height is the font's height plus the 4-px top and bottom text margins, plus 2.
QSize RoundedLineEdit::sizeHint() const { return QSize(200, QFontMetrics(font()).height() + 10); }

void RoundedLineEdit::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    paintField(painter, QRectF(rect()), hasFocus());
  }
  QLineEdit::paintEvent(event);
}

MenuButton::MenuButton(Dress dress, QWidget* parent) : QAbstractButton(parent), dress_(dress) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  // The glass dress uses a 12 Medium font; the field dress uses 13 Normal.
  setFont(kit::systemFont(dress == Dress::glass ? 12 : 13, dress == Dress::glass ? QFont::Medium : QFont::Normal));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuButton::setContent(const QString& text, const QString& symbol, const QColor& symbolColor) {
  setText(text);
  symbol_ = symbol;
  symbolColor_ = symbolColor;
  update();
}

QSize MenuButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // The extra 60 px leave room for the insets, the symbol and the chevron.
  return QSize(metrics.horizontalAdvance(text()) + 60, dress_ == Dress::glass ? 30 : metrics.height() + 10);
}

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  if (dress_ == Dress::glass) {
    paintGlass(painter, r, 8);
  } else {
    paintField(painter, r, hasFocus());
  }
  // The hover tint uses the same corner radius as the dress's background.
  if (underMouse()) painter.fillPath(kit::roundedRect(r, dress_ == Dress::glass ? 8 : 6), QColor(255, 255, 255, 12));
  const qreal inset = dress_ == Dress::glass ? 10 : 7;
  const qreal mid = r.height() / 2;
  qreal x = inset;
  if (!symbol_.isEmpty()) {
    const qreal side = kit::symbolSide(11);
    kit::drawSymbol(painter, symbol_, QRectF(x, mid - side / 2, side, side), symbolColor_);
    x += side + 6;
  }
  const qreal chevron = 9;
  painter.setFont(font());
  painter.setPen(SystemColor::primary());
  const QFontMetrics metrics(font());
  // The text gets whatever is left between the symbol and the chevron, minus a 6-px gap, and is
  // elided on the right to fit.
  const qreal room = r.width() - x - inset - chevron - 6;
  painter.drawText(QRectF(x, 0, room, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(text(), Qt::ElideRight, static_cast<int>(room)));
  kit::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(r.width() - inset - chevron, mid - chevron / 2, chevron, chevron),
                  SystemColor::secondary());
}

void GlassBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintGlass(painter, QRectF(rect()), radius_);
}

// ---- ElidedLabel --------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(const QFont& font, const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFont(font);
  // The Ignored horizontal policy lets the layout give the label less than its text's width, which
  // paintEvent then elides.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  // Setting the same text again triggers no relayout or repaint.
  if (text_ == text) return;
  text_ = text;
  updateGeometry();
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text_), metrics.height());
}

// A minimum width of 0 lets the label shrink away completely.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QFontMetrics(font()).height()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(color_);
  const QFontMetrics metrics(font());
  // Plain text, shortened in the middle.
  painter.drawText(rect(), static_cast<int>(alignment_), metrics.elidedText(text_, Qt::ElideMiddle, width()));
}

// ---- SegmentedChoice ----------------------------------------------------------------------------

SegmentedChoice::SegmentedChoice(const QList<int>& values, int selected, QWidget* parent)
    : QWidget(parent), values_(values), value_(selected) {
  // The fixed 126×24 size is shared by however many values there are.
  setFixedSize(126, 24);
  setCursor(Qt::PointingHandCursor);
  setFont(kit::systemFont(12, QFont::Medium));
}

void SegmentedChoice::setValue(int value) {
  // A value not in the list, or the current value, is ignored and emits no signal.
  if (!values_.contains(value) || value == value_) return;
  value_ = value;
  update();
  emit valueChanged(value_);
}

QRect SegmentedChoice::segmentRect(int index) const {
  // Integer division makes the segments tile without gaps: 4 values over 126 px split at 31, 63
  // and 94. The floor of 1 avoids dividing by zero for an empty list.
  const int n = std::max<int>(1, values_.size());
  const int left = width() * index / n;
  const int right = width() * (index + 1) / n;
  return QRect(left, 0, right - left, height());
}

void SegmentedChoice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = kit::roundedRect(outer, 6);
  painter.fillPath(shape, QColor(255, 255, 255, 13));
  painter.setFont(font());
  for (int i = 0; i < values_.size(); ++i) {
    const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
    const bool chosen = values_[i] == value_;
    if (chosen) painter.fillPath(kit::roundedRect(segment, 4), kit::verticalGradient(segment, {SystemColor::accent(), withOpacity(SystemColor::accent(), 0.8)}));
    // A divider is drawn only between two unchosen segments, so the chosen one never has a line
    // beside it.
    if (i > 0 && !chosen && values_[i - 1] != value_) {
      painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
      painter.drawLine(QPointF(segmentRect(i).left(), 6), QPointF(segmentRect(i).left(), height() - 6));
    }
    painter.setPen(chosen ? QColor(Qt::white) : SystemColor::secondary());
    painter.drawText(segment, Qt::AlignCenter, QString::number(values_[i]));
  }
  painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

// A press outside every segment does nothing, and a press on the chosen segment emits nothing
// because setValue ignores it.
void SegmentedChoice::mousePressEvent(QMouseEvent* event) {
  for (int i = 0; i < values_.size(); ++i) {
    if (segmentRect(i).contains(event->position().toPoint())) {
      setValue(values_[i]);
      return;
    }
  }
}

// ---- The folder chooser -------------------------------------------------------------------------

void chooseFolder(QWidget* parent, const QString& start, std::function<void(const QString& folder)> chosen) {
  // The dialog is parented to the window of `parent`, is Qt's own dialog rather than the
  // platform's, deletes itself on close, and open() returns at once.
  auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, QObject::tr("Choose a Folder"), start);
  dialog->setObjectName(QStringLiteral("folderChooser"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QPointer<QWidget> owner(parent);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [owner, chosen = std::move(chosen)](const QString& folder) {
    // The callback runs only if `parent` still exists, a folder was chosen and the callback is
    // set.
    if (owner && !folder.isEmpty() && chosen) chosen(folder);
  });
  dialog->open();
}

}  // namespace ui
