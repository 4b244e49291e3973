#pragma once

#include "ui/kit/Painting.h"

#include <QBrush>
#include <QWidget>

namespace ui::kit {

// The look of a card: a rounded shape with a fill, an outline and a soft shadow.
struct CardStyle {
  qreal radius = 16;
  QBrush fill;  // Material::floating() unless set
  QColor stroke = QColor(235, 235, 245, 46);
  qreal strokeWidth = 0.5;
  QColor shadow = QColor(0, 0, 0, 38);  // black at 0.15
  int shadowRadius = 15;
  QPointF shadowOffset{0, 8};
  QMargins padding;  // between the card's edge and its content

  // An alert or a dialog floating over a dimmed window.
  static CardStyle alert();
  // A sheet: a panel of the window's own colour.
  static CardStyle sheet();
};

// A widget that paints a card behind its layout. The widget is larger than the card by the room
// its shadow needs (the layout's margins include it), so the shadow is never cut off.
class CardFrame : public QWidget {
  Q_OBJECT
 public:
  explicit CardFrame(const CardStyle& style, QWidget* parent = nullptr);

  const CardStyle& style() const { return style_; }
  void setStyle(const CardStyle& style);
  // The card itself, inside the widget.
  QRectF cardRect() const;
  // Room around the card for the shadow.
  QMargins shadowRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Paints the card's background; a card with more layers may add to it.
  virtual void paintCard(QPainter& painter, const QPainterPath& shape);

 private:
  void applyMargins();

  CardStyle style_;
  ShadowCache shadow_;
};

}  // namespace ui::kit
