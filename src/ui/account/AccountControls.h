#pragma once

#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/Painting.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class Spinner;
}

namespace ui {

// The account window's fonts by text style.
namespace AccountFont {
QFont largeTitle();   // 26 bold
QFont title2();       // 17
QFont title3();       // 15 semibold
QFont headline();     // 13 semibold
QFont subheadline();  // 11
}  // namespace AccountFont

// A one-line field of the account forms: white text (13 medium) on a dark translucent rounded field
// (white fill at 8 %, white outline at 15 %, radius 8). A masked field hides what is typed.
class AccountLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit AccountLineEdit(bool masked, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A titled field: the title (12 medium, white at 70 %) above the field, 4 apart.
class AccountTextField : public QWidget {
  Q_OBJECT
 public:
  AccountTextField(const QString& title, const QString& placeholder, bool masked, QWidget* parent = nullptr);
  AccountLineEdit* field() const { return field_; }

 private:
  AccountLineEdit* field_;
};

// A button with a label on a horizontal gradient, white text, or a small white spinner while
// `loading`. Height and corner radius are the caller's.
class GradientButton : public QAbstractButton {
  Q_OBJECT
 public:
  GradientButton(const QString& text, const QColor& from, const QColor& to, int height, qreal radius,
                 const QFont& font, const kit::AnimationSwitch& performance, QWidget* parent = nullptr);
  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor from_, to_;
  int height_;
  qreal radius_;
  bool loading_ = false;
  Spinner* spinner_;
};

// A row of text on a rounded plate of its own colour: red for an error, green for a success.
// The text is always shown as plain text.
class MessageRow : public QLabel {
  Q_OBJECT
 public:
  enum class Type { error, success };
  MessageRow(Type type, const QFont& font, qreal radius, QMargins padding, QWidget* parent = nullptr);
  void setMessage(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  qreal radius_;
};

// A plain button that is only its text (or symbol) in one colour.
class TextButton : public QAbstractButton {
  Q_OBJECT
 public:
  TextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
  void setSymbol(const QString& symbol, int side);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QString symbol_;
  int side_ = 0;
};

// A panel shown over the account card: the card dims under it and the panel lies in its middle,
// scrolling when the card is too short for it. Clicks outside the panel do nothing. Esc runs
// `onEscape`.
class CardSheet : public QWidget {
  Q_OBJECT
 public:
  CardSheet(QWidget* panel, QWidget* card);
  QWidget* panel() const { return panel_; }
  std::function<void()> onEscape;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void place();

  QWidget* panel_;
  QScrollArea* scroll_;
};

// The panel of a sheet: the window's background colour on a rounded rectangle (radius 12).
class SheetPanel : public QWidget {
  Q_OBJECT
 public:
  explicit SheetPanel(QWidget* parent = nullptr);
  // Paints a soft shadow under `widget` (a child) as part of the panel.
  void addShadow(QWidget* widget, const QColor& color, int radius, QPointF offset, qreal corner);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> shadowed_;
  QColor shadowColor_;
  int shadowRadius_ = 0;
  QPointF shadowOffset_;
  qreal shadowCorner_ = 0;
  kit::ShadowCache shadow_;
};

// A rounded plate: `fill` inside an outline of `width` drawn just inside `rect`.
void paintPlate(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& fill, const QColor& outline,
                qreal width = 1);
// A vertical layout on `widget` without margins.
QVBoxLayout* plainColumn(QWidget* widget, int spacing);

// A scroll area without a frame or a background of its own, with a thin light scroll bar.
QScrollArea* makeClearScrollArea(QWidget* parent);

}  // namespace ui
