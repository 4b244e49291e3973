#pragma once

#include "ui/kit/Button.h"
#include "ui/kit/CardFrame.h"

#include <QIcon>

#include <functional>

class QBoxLayout;
class QLabel;

namespace ui::kit {

// What a message card says. Every text is shown as plain text.
struct Message {
  QIcon icon;      // a 64-point picture above the title when set (an alert's program icon)
  QString symbol;  // drawn above the title when set
  QColor symbolColor;
  QString title;
  QString message;
  QString detail;   // a smaller line under the message (a path, an error), when set
  int width = 340;  // of the card
  bool stackedButtons = true;  // one full-width button per row; otherwise one row at the right

  static Message make(const QString& symbol, const QColor& symbolColor, const QString& title, const QString& message,
                      const QString& detail = {}, int width = 340) {
    Message m;
    m.symbol = symbol;
    m.symbolColor = symbolColor;
    m.title = title;
    m.message = message;
    m.detail = detail;
    m.width = width;
    return m;
  }
};

// A card with a symbol, a title, a message and buttons: the program's alerts and the simple
// dialogs that ask one question.
class MessageCard : public CardFrame {
  Q_OBJECT
 public:
  explicit MessageCard(const Message& message, const CardStyle& style = CardStyle::alert(), QWidget* parent = nullptr);

  // Adds a button; buttons appear in the order added.
  Button* addButton(const QString& text, Button::Role role, std::function<void()> action);
  QLabel* titleLabel() const { return title_; }
  QLabel* messageLabel() const { return message_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QBoxLayout* buttons_ = nullptr;
  bool stacked_;
};

// A label for outside or fixed text: plain text only, in the given font and colour.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// A widget that shows one symbol, `side` points square, in a colour or a gradient (a gradient in
// object-bounding coordinates spans the symbol's square).
class SymbolView : public QWidget {
  Q_OBJECT
 public:
  SymbolView(const QString& name, int side, const QBrush& brush, QWidget* parent = nullptr);
  void setBrush(const QBrush& brush) { brush_ = brush; update(); }
  QSize sizeHint() const override { return QSize(side_, side_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  int side_;
  QBrush brush_;
};

}  // namespace ui::kit
