/*
 * Builds message cards: a column holding an optional program icon, an optional symbol, a title and
 * optional message and detail lines, above a stack or row of buttons that callers add after
 * construction. makeLabel and SymbolView are the small pieces the column is made from.
 */
#include "ui/kit/MessageCard.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace ui::kit {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text format, so markup characters in the text are shown as they are, not read as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  QPalette palette = label->palette();
  // The colour goes through the palette's WindowText role, which is the role a QLabel draws its
  // text with.
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

SymbolView::SymbolView(const QString& name, int side, const QBrush& brush, QWidget* parent)
    : QWidget(parent), name_(name), side_(side), brush_(brush) {
  setFixedSize(side, side);
  // A symbol never takes clicks, which pass through to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  drawSymbol(painter, name_, rect(), brush_);
}

MessageCard::MessageCard(const Message& m, const CardStyle& style, QWidget* parent)
    : CardFrame(style, parent), stacked_(m.stackedButtons) {
  setObjectName(QStringLiteral("messageCard"));
  // `m.width` is the width of the visible card; the margins from shadowRoom are added on both
  // sides so the shadow has room outside it.
  setFixedWidth(m.width + shadowRoom().left() + shadowRoom().right());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Stacked-button cards centre their content; otherwise everything is aligned left.
  const Qt::Alignment centre = m.stackedButtons ? Qt::AlignHCenter : Qt::AlignLeft;

  if (!m.icon.isNull()) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(m.icon.pixmap(QSize(64, 64), devicePixelRatioF()));
    column->addWidget(icon, 0, centre);
    column->addSpacing(12);
  }
  if (!m.symbol.isEmpty()) {
    // Without a valid symbolColor the symbol is drawn in the accent colour.
    auto* symbol = new SymbolView(m.symbol, 40, m.symbolColor.isValid() ? m.symbolColor : SystemColor::accent(), this);
    column->addWidget(symbol, 0, centre);
    column->addSpacing(12);
  }
  title_ = makeLabel(m.title, systemFont(15, QFont::Bold), SystemColor::primary(), this);
  title_->setObjectName(QStringLiteral("title"));
  title_->setWordWrap(true);
  title_->setAlignment(centre);
  column->addWidget(title_);
  if (!m.message.isEmpty()) {
    column->addSpacing(6);
    message_ = makeLabel(m.message, systemFont(13), SystemColor::secondary(), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setAlignment(centre);
    column->addWidget(message_);
  }
  if (!m.detail.isEmpty()) {
    column->addSpacing(8);
    auto* detail = makeLabel(m.detail, systemFont(11), SystemColor::tertiary(), this);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setWordWrap(true);
    detail->setAlignment(centre);
    column->addWidget(detail);
  }
  column->addSpacing(18);
  column->addStretch(1);  // a card taller than its content keeps the buttons at the bottom
  // buttons_ is created here, so addButton may only be called after construction.
  if (m.stackedButtons) {
    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(8);
  } else {
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(10);
    // The leading stretch pushes buttons added later to the right end of the row.
    buttons_->addStretch(1);
  }
  column->addLayout(buttons_);
}

Button* MessageCard::addButton(const QString& text, Button::Role role, std::function<void()> action) {
  auto* button = new Button(text, role, this);
  if (stacked_) {
    // In a stack each button widens to the card's width at a fixed height.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedContentHeight(32);
  } else {
    button->setMinimumWidth(88);
  }
  // The action is moved into the slot, and an empty std::function is skipped, so a button with no
  // action only emits clicked.
  QObject::connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  buttons_->addWidget(button);
  return button;
}

}  // namespace ui::kit
