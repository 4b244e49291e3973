/*
 * Shared painting and widgets for the account screens: a font scale, a rounded-plate painter, a
 * translucent line edit with a titled wrapper, gradient and text buttons, a tinted message row and
 * a card sheet. paintPlate draws the backgrounds of fields, message rows and the sheet panel.
 * CardSheet is a child of the card that dims it and centres a transparent scroll area holding a
 * panel; an event filter re-places that area whenever the card resizes or the panel asks for a new
 * layout. Escape calls onEscape and mouse presses stop at the sheet.
 */
#include "ui/account/AccountControls.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/sources/AddControls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ui {

namespace AccountFont {
QFont largeTitle() { return kit::systemFont(26, QFont::Bold); }
QFont title2() { return kit::systemFont(17); }
QFont title3() { return kit::systemFont(15, QFont::DemiBold); }
QFont headline() { return kit::systemFont(13, QFont::DemiBold); }
QFont subheadline() { return kit::systemFont(11); }
}  // namespace AccountFont

// The rect is shrunk by half the pen width so the stroke, centred on the path, stays inside it:
// width 1 insets 0.5 on each side. save/restore leaves the caller's painter as it was.
void paintPlate(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill, const QColor& outline,
                qreal width) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal inset = width / 2;
  const QPainterPath shape = kit::roundedRect(rect.adjusted(inset, inset, -inset, -inset), radius);
  painter.fillPath(shape, fill);
  // The outline is drawn only when it is visible and has a width.
  if (outline.alpha() > 0 && width > 0) {
    painter.setPen(QPen(outline, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }
  painter.restore();
}

QVBoxLayout* plainColumn(QWidget* widget, int spacing) {
  // The layout is installed on `widget`, which owns it.
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// ---- Fields -------------------------------------------------------------------------------------

AccountLineEdit::AccountLineEdit(bool masked, QWidget* parent) : QLineEdit(parent) {
  // No frame and a transparent base, so the plate drawn in paintEvent is the field's only
  // background.
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setTextMargins(10, 0, 10, 0);
  setFont(kit::systemFont(13, QFont::Medium));
  if (masked) setEchoMode(QLineEdit::Password);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 90));
  p.setColor(QPalette::Highlight, withOpacity(SystemColor::blue(), 0.6));
  setPalette(p);
}

// Height is the font's line height plus 16: a 16-pixel line gives 32.
QSize AccountLineEdit::sizeHint() const { return QSize(200, QFontMetrics(font()).height() + 16); }

void AccountLineEdit::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    paintPlate(painter, rect(), 8, QColor(255, 255, 255, isEnabled() ? 20 : 10),
               hasFocus() ? withOpacity(SystemColor::blue(), 0.7) : QColor(255, 255, 255, 38));
  }
  QLineEdit::paintEvent(event);
}

AccountTextField::AccountTextField(const QString& title, const QString& placeholder, bool masked, QWidget* parent)
    : QWidget(parent) {
  auto* layout = plainColumn(this, 4);
  layout->addWidget(kit::makeLabel(title, kit::systemFont(12, QFont::Medium), QColor(255, 255, 255, 179), this));
  field_ = new AccountLineEdit(masked, this);
  field_->setPlaceholderText(placeholder);
  layout->addWidget(field_);
}

// ---- Buttons ------------------------------------------------------------------------------------

GradientButton::GradientButton(const QString& text, const QColor& from, const QColor& to, int height, qreal radius,
                               const QFont& font, const kit::AnimationSwitch& performance, QWidget* parent)
    : QAbstractButton(parent), from_(from), to_(to), height_(height), radius_(radius) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A child centred by resizeEvent, shown only while loading.
  spinner_ = new Spinner(performance, 16, Qt::white, this);
  spinner_->hide();
}

void GradientButton::setLoading(bool loading) {
  // Setting the same state again does nothing and causes no repaint.
  if (loading_ == loading) return;
  loading_ = loading;
  spinner_->setVisible(loading);
  update();
}

QSize GradientButton::sizeHint() const {
  // The text's width plus 16 on each side; the height is the fixed height_.
  return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 32, height_);
}

void GradientButton::resizeEvent(QResizeEvent*) {
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void GradientButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half opacity applies to everything painted after it.
  if (!isEnabled()) painter.setOpacity(0.5);
  const QRectF r = rect();
  painter.fillPath(kit::roundedRect(r, radius_),
                   kit::linearGradient(r.topLeft(), r.topRight(), {from_, to_}));
  // A pressed button is darkened by translucent black over the gradient.
  if (isDown()) painter.fillPath(kit::roundedRect(r, radius_), QColor(0, 0, 0, 40));
  // While loading, the label is left out and the spinner child shows instead.
  if (loading_) return;
  painter.setPen(Qt::white);
  painter.setFont(font());
  painter.drawText(r, Qt::AlignCenter, text());
}

TextButton::TextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void TextButton::setSymbol(const QString& symbol, int side) {
  symbol_ = symbol;
  side_ = side;
  // updateGeometry makes layouts ask for the new sizeHint.
  updateGeometry();
}

QSize TextButton::sizeHint() const {
  // With a symbol the hint is a square of side + 4, whatever the text.
  if (!symbol_.isEmpty()) return QSize(side_ + 4, side_ + 4);
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = color_;
  // Disabled draws at 40% of the colour, pressed at 60%.
  if (!isEnabled()) color = withOpacity(color, 0.4);
  else if (isDown()) color = withOpacity(color, 0.6);
  if (!symbol_.isEmpty()) {
    QRectF square(0, 0, side_, side_);
    square.moveCenter(QRectF(rect()).center());
    kit::drawSymbol(painter, symbol_, square, color);
    return;
  }
  painter.setPen(color);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- Message row --------------------------------------------------------------------------------

MessageRow::MessageRow(Type type, const QFont& font, qreal radius, QMargins padding, QWidget* parent)
    : QLabel(parent), color_(type == Type::error ? SystemColor::red() : SystemColor::green()), radius_(radius) {
  // Plain text, so a message is never read as rich text; fixed height policy, word-wrapped.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setFont(font);
  setContentsMargins(padding);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color_);
  setPalette(p);
}

void MessageRow::setMessage(const QString& text) {
  setText(text);
}

void MessageRow::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    // The plate is the row's colour at 10% fill and 20% outline.
    paintPlate(painter, rect(), radius_, withOpacity(color_, 0.1), withOpacity(color_, 0.2));
  }
  QLabel::paintEvent(event);
}

// ---- Sheets over the card -----------------------------------------------------------------------

QScrollArea* makeClearScrollArea(QWidget* parent) {
  // The panel follows the viewport's width, and the transparent viewport lets the sheet's dimming
  // show through.
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  QPalette clear = scroll->viewport()->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  scroll->viewport()->setPalette(clear);
  scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0 2px 0; }"
      "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 3px; min-height: 24px;"
      " margin: 0 1px 0 1px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  return scroll;
}

SheetPanel::SheetPanel(QWidget* parent) : QWidget(parent) {}

void SheetPanel::addShadow(QWidget* widget, const QColor& color, int radius, QPointF offset, qreal corner) {
  // Only stored; paintEvent draws it. A later call replaces the earlier widget.
  shadowed_ = widget;
  shadowColor_ = color;
  shadowRadius_ = radius;
  shadowOffset_ = offset;
  shadowCorner_ = corner;
}

void SheetPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintPlate(painter, rect(), 12, SystemColor::windowBackground(), QColor(255, 255, 255, 26));
  // Drawn only while the widget is visible, at its position mapped into this panel, after the
  // plate; children paint after this, so they cover it.
  if (shadowed_ && shadowed_->isVisible()) {
    shadow_.drawRoundedRect(painter, QRectF(shadowed_->mapTo(this, QPoint(0, 0)), shadowed_->size()), shadowCorner_, shadowColor_, shadowRadius_,
                            shadowOffset_);
  }
}

CardSheet::CardSheet(QWidget* panel, QWidget* card) : QWidget(card), panel_(panel) {
  setObjectName(QStringLiteral("cardSheet"));
  scroll_ = makeClearScrollArea(this);
  scroll_->setWidget(panel);
  panel->setAutoFillBackground(false);
  // The sheet watches the card for resizes and the panel for layout requests; both lead to
  // place().
  card->installEventFilter(this);
  panel->installEventFilter(this);
  // Covers the whole card, then is shown and raised above the card's other children.
  setGeometry(card->rect());
  place();
  show();
  raise();
}

bool CardSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
  } else if (watched == panel_ && event->type() == QEvent::LayoutRequest) {
    // The panel's content changed (a message row came or went): placed again for its new size.
    QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
  }
  // The base filter lets the event go on to the watched object.
  return QWidget::eventFilter(watched, event);
}

void CardSheet::place() {
  const int margin = 8;
  // Room is the sheet minus an 8-pixel margin on each side.
  const QSize room = size() - QSize(2 * margin, 2 * margin);
  QSize want = panel_->sizeHint().expandedTo(panel_->minimumSize());
  // A fixed width or height is used exactly rather than the size hint.
  if (panel_->minimumWidth() == panel_->maximumWidth()) want.setWidth(panel_->minimumWidth());
  if (panel_->minimumHeight() == panel_->maximumHeight()) want.setHeight(panel_->minimumHeight());
  // A 400 by 300 sheet gives 384 by 284 room; a panel wanting 500 by 200 is shown 384 by 200,
  // centred, and scrolls. At least 1 by 1 even when the sheet is under 16 pixels.
  const QSize shown = want.boundedTo(room).expandedTo(QSize(1, 1));
  QRect r(QPoint(0, 0), shown);
  r.moveCenter(rect().center());
  scroll_->setGeometry(r);
}

void CardSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Dims the card with black at 102 of 255 alpha, in corners of radius 20.
  painter.fillPath(kit::roundedRect(QRectF(rect()), 20), QColor(0, 0, 0, 102));
}

void CardSheet::keyPressEvent(QKeyEvent* event) {
  // Only unmodified Escape with onEscape set is taken; anything else goes to the base handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape) {
    onEscape();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Accepted, so a press on the dimmed area does not reach the card beneath.
void CardSheet::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace ui
