/*
 * Draws a capsule-shaped button whose look follows two animated values, selection and hover, each
 * repainting the chip as it moves. Selection blends the chip from the thin material to its colour
 * and its text from the secondary colour to white. Hover scales the drawing up to 1.05 around the
 * chip's centre. The size and hit area leave room around the capsule for that growth and the
 * shadow.
 */
#include "ui/main/FilterCapsule.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"

#include <QPainter>

#include <algorithm>

namespace ui {
namespace {

// With these paddings, a title 40 wide and a font 15 high make a capsule 68 by 27, and with kRoom
// a widget 76 by 31.
constexpr int kPaddingX = 14;
constexpr int kPaddingY = 6;
// Room around the capsule for its 1.05 scale and its shadow.
constexpr QMargins kRoom(4, 2, 4, 2);

QFont titleFont(bool selected) { return kit::systemFont(12, selected ? QFont::DemiBold : QFont::Medium); }

}  // namespace

// The initial selection is set without animation, so a chip built selected appears selected at
// once.
FilterCapsule::FilterCapsule(const QString& title, bool isSelected, const QColor& color, std::function<void()> action,
                             const kit::AnimationSwitch& performance, QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      color_(color),
      selected_(isSelected),
      selection_(this, performance, isSelected ? 1.0 : 0.0, [this] { update(); }),
      hover_(this, performance, 0.0, [this] { update(); }) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Returning on an unchanged value keeps a repeated call from restarting the spring.
void FilterCapsule::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  selection_.animateTo(selected ? 1.0 : 0.0, kit::Timing::spring(0.3, 0.7));
}

void FilterCapsule::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  hover_.animateTo(hovered ? 1.0 : 0.0, kit::Timing::spring(0.3, 0.7));
}

void FilterCapsule::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QAbstractButton::enterEvent(event);
}

void FilterCapsule::leaveEvent(QEvent* event) {
  setHovered(false);
  QAbstractButton::leaveEvent(event);
}

QSize FilterCapsule::sizeHint() const {
  // As wide as the semibold title, so selecting the chip never moves its neighbours.
  const QFontMetrics metrics(titleFont(true));
  return QSize(metrics.horizontalAdvance(title_) + 2 * kPaddingX, metrics.height() + 2 * kPaddingY).grownBy(kRoom);
}

QRectF FilterCapsule::capsuleRect() const { return QRectF(rect()).marginsRemoved(kRoom.toMarginsF()); }

// Presses in the room around the capsule or outside its rounded ends do not count as clicks.
bool FilterCapsule::hitButton(const QPoint& pos) const { return kit::capsule(capsuleRect()).contains(pos); }

void FilterCapsule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The clamp keeps the blend factors within 0..1 even if the animated value passes its ends.
  const double s = std::clamp(selection_.value(), 0.0, 1.0);
  const QRectF body = capsuleRect();
  const qreal scale = paintScale();
  p.translate(body.center());
  p.scale(scale, scale);
  p.translate(-body.center());
  if (isDown()) p.setOpacity(0.8);

  // The half-pixel inset keeps the 1-pixel outline inside the capsule.
  const QPainterPath shape = kit::capsule(body.adjusted(0.5, 0.5, -0.5, -0.5));
  if (s > 0) shadow_.draw(p, shape, withOpacity(color_, 0.4 * s), 4, QPointF(0, 2), true);
  // As the colour fades in, the material fades out: at s = 0.5 the material is drawn at 0.5 and
  // the colour at 0.4.
  p.fillPath(shape, withOpacity(Material::ultraThin(), 1 - s));
  p.fillPath(shape, withOpacity(color_, 0.8 * s));
  p.setPen(QPen(withOpacity(Qt::white, 0.05 + 0.15 * s), 1));
  p.drawPath(shape);
  if (hasFocus()) {
    p.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
    p.drawPath(kit::capsule(body.adjusted(1, 1, -1, -1)));
  }

  // The weight switches at once with selected_, while the colours follow the animated s.
  p.setFont(titleFont(selected_));
  p.setPen(mix(SystemColor::secondary(), Qt::white, s));
  p.drawText(body, Qt::AlignCenter | Qt::TextSingleLine, title_);
}

}  // namespace ui
