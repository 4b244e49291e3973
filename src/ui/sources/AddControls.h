#pragma once

#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/Button.h"

#include <QAbstractButton>
#include <QBrush>
#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace ui {

// The look of a painted button of the add-download views.
struct ButtonLook {
  QBrush fill = Qt::NoBrush;  // a gradient in object-bounding coordinates spans the button
  QColor stroke = Qt::transparent;
  qreal strokeWidth = 1;
  qreal radius = 6;  // below 0: a capsule
  QColor text = Qt::white;
  QFont font;
  QString symbol;
  qreal symbolPoints = 0;  // the symbol's point size (0: the text's)
  bool symbolAfterText = false;
  int spacing = 6;
  QMargins padding{20, 10, 20, 10};
  QColor shadow = Qt::transparent;
  int shadowRadius = 6;
  QPointF shadowOffset{0, 3};
};

// A button painted from a ButtonLook; its look may change with its state (see setLook). Being a
// kit button, an overlay's Esc and Return reach it as its cancel or default button.
class PaintedButton : public kit::Button {
  Q_OBJECT
 public:
  explicit PaintedButton(const QString& text, const ButtonLook& look, QWidget* parent = nullptr);

  const ButtonLook& look() const { return look_; }
  void setLook(const ButtonLook& look);
  // Painted at this opacity while disabled, and scaled by `disabledScale`.
  void setDisabledLook(qreal opacity, qreal scale) {
    disabledOpacity_ = opacity;
    disabledScale_ = scale;
    update();
  }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QMargins shadowMargins() const;
  ButtonLook look_;
  qreal disabledOpacity_ = 0.5;
  qreal disabledScale_ = 1.0;
  kit::ShadowCache shadowCache_;
};

// A small spinner: an arc that turns while shown (still when animations are off).
class Spinner : public QWidget {
  Q_OBJECT
 public:
  Spinner(const kit::AnimationSwitch& performance, int side, const QColor& color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  kit::AnimatedValue turn_;
};

// The glass dress of the quick-download window's fields and boxes: a faint white fill under a
// white gradient, a rounded clip and a dark hairline border.
void paintGlass(QPainter& painter, const QRectF& rect, qreal radius);

// A text field in the glass dress (12 points of padding across, 8 down).
class GlassLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit GlassLineEdit(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A text field with a rounded border (the sheet's fields).
class RoundedLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit RoundedLineEdit(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A button that opens a menu of choices: an optional symbol in its own colour, the chosen text and
// a chevron, in the glass dress or with a rounded border.
class MenuButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Dress { glass, field };
  MenuButton(Dress dress, QWidget* parent = nullptr);
  void setContent(const QString& text, const QString& symbol = {}, const QColor& symbolColor = {});
  QString symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Dress dress_;
  QString symbol_;
  QColor symbolColor_;
};

// The rounded-border dress of the sheet's fields.
void paintField(QPainter& painter, const QRectF& rect, bool focused);

// A widget that paints the glass dress behind its layout.
class GlassBox : public QWidget {
  Q_OBJECT
 public:
  explicit GlassBox(qreal radius, QWidget* parent = nullptr) : QWidget(parent), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
};

// A label whose text is shortened in the middle when it does not fit.
class ElidedLabel : public QWidget {
  Q_OBJECT
 public:
  ElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; update(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A row of numbers of which one is chosen (the sheet's connection counts).
class SegmentedChoice : public QWidget {
  Q_OBJECT
 public:
  SegmentedChoice(const QList<int>& values, int selected, QWidget* parent = nullptr);
  int value() const { return value_; }
  void setValue(int value);
  QSize sizeHint() const override { return QSize(126, 24); }
  // The segment's place (for clicks in tests).
  QRect segmentRect(int index) const;

 signals:
  void valueChanged(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QList<int> values_;
  int value_;
};

// The folder chooser: a window-modal directory dialog over `parent` that runs `chosen` with the
// folder the user confirms (nothing when cancelled). It does not block the caller.
void chooseFolder(QWidget* parent, const QString& start, std::function<void(const QString& folder)> chosen);

}  // namespace ui
