#pragma once

#include "ui/kit/Animation.h"
#include "ui/kit/Painting.h"

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

namespace ui {

// The look of the completion popup's buttons: a white label on a filled rounded rectangle that
// shrinks to 0.96 and darkens by 0.1 while pressed. `isPrimary` wins over `isDanger`; no hover.
struct ModernButtonStyle {
  bool isPrimary = false;
  bool isDanger = false;

  QColor fill() const;
  QColor outline() const;
  QColor shadowColor() const;
  // The body's size for `label`: the label padded 12 across and 6 up and down.
  static QSize bodySize(const QString& label);
  static QFont labelFont();
};

// A button in ModernButtonStyle. Space and Return press it once it has the keyboard; a ring shows
// where the keyboard is once the user moves it with Tab.
class ModernButton : public QAbstractButton {
  Q_OBJECT
 public:
  // Room around the body for its shadow, the pressed look and the focus ring.
  static constexpr QMargins kRoom{4, 4, 4, 6};

  ModernButton(const QString& text, ModernButtonStyle style, const kit::AnimationSwitch& animations,
               QWidget* parent = nullptr);

  const ModernButtonStyle& style() const { return style_; }
  // 0 at rest, 1 fully pressed (moves over 0.1 s).
  double pressedAmount() const { return pressed_.value(); }
  // Where the body lies when the widget is at `topLeft` in its parent.
  QRect bodyRect() const { return rect().marginsRemoved(kRoom); }
  // The opacity the whole button is painted with (its entrance).
  void setPaintOpacity(double opacity);
  bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  ModernButtonStyle style_;
  kit::AnimatedValue pressed_;
  double opacity_ = 1.0;
  bool keyboardFocus_ = false;
  kit::ShadowCache shadow_;
};

}  // namespace ui
