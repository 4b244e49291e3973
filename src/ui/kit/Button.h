#pragma once

#include <QAbstractButton>
#include <QMargins>

#include "ui/kit/Painting.h"

namespace ui::kit {

// A push button painted in the program's look: text (plain, never markup) with an optional
// symbol before it, on a capsule or a rounded rectangle.
//   primary      white on the accent colour's gradient, with a soft accent shadow
//   secondary    primary text on a faint white fill with a hairline outline
//   plain        secondary text only
//   destructive  white on red
// A cancel button is pressed by Esc and a default button by Return when their overlay has the
// keyboard (see OverlayHost).
class Button : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Role { primary, secondary, plain, destructive };

  Button(const QString& text, Role role, QWidget* parent = nullptr);

  Role role() const { return role_; }
  void setSymbol(const QString& name) { symbol_ = name; updateGeometry(); update(); }
  void setCornerRadius(qreal radius) { radius_ = radius; update(); }  // below 0: a capsule
  void setPadding(const QMargins& padding) { padding_ = padding; updateGeometry(); }
  void setFixedContentHeight(int height) { contentHeight_ = height; updateGeometry(); }
  void setTextFont(const QFont& font);
  // Scales the painted button about its centre (a pulse); the layout does not move.
  void setPaintScale(qreal scale) { scale_ = scale; update(); }
  // The fill's gradient runs from leading to trailing instead of from top to bottom.
  void setHorizontalGradient(bool horizontal) { horizontalGradient_ = horizontal; update(); }
  void setCancel(bool cancel) { cancel_ = cancel; }
  bool isCancel() const { return cancel_; }
  void setDefault(bool isDefault) { default_ = isDefault; }
  bool isDefault() const { return default_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // Room around the button for its shadow.
  QMargins shadowRoom() const;

  Role role_;
  QString symbol_;
  qreal radius_ = -1;
  QMargins padding_{14, 7, 14, 7};
  int contentHeight_ = 0;
  qreal scale_ = 1.0;
  bool hovered_ = false;
  bool cancel_ = false;
  bool default_ = false;
  bool horizontalGradient_ = false;
  ShadowCache shadow_;
};

}  // namespace ui::kit
