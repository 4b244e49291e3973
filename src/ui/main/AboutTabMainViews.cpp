/*
 * Builds the About view's "About App" tab from two kinds of drawn button and a row list.
 * InfoSectionMainViews turns label and value pairs into InfoRow buttons, leaving out empty values.
 * It asks AboutInfo whether each row forms a link and wires every click to openContactLink. That
 * method rebuilds the URL and hands it to the desktop. AboutCapsuleButton draws a symbol and text
 * inside a padded rounded outline whose fill follows its selection. AboutTabMainViews stacks the
 * update button, the program's identity and two info sections.
 */
#include "ui/main/AboutTabMainViews.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/Log.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/Painting.h"

namespace ui {
namespace {

QColor white(double opacity) { return withOpacity(Qt::white, opacity); }

// One label and value row: a plain-style button on a faint rounded rectangle.
class InfoRow : public QAbstractButton {
 public:
  // The value and the link flag are also put on the widget as dynamic properties, and the label is
  // its button text. Painting uses label_ and value_.
  InfoRow(const QString& label, const QString& value, bool showsLink, QWidget* parent)
      : QAbstractButton(parent), label_(label), value_(value), showsLink_(showsLink) {
    setObjectName(QStringLiteral("infoRow"));
    setText(label);
    setCursor(showsLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setProperty("value", value);
    setProperty("opensLink", showsLink);
  }
  const QString& value() const { return value_; }
  bool showsLink() const { return showsLink_; }

  // The 60 pixels leave room for the 12-pixel insets on each side, the gap and the link symbol.
  // The 16 pixels match the 8-pixel top and bottom insets: a 200-pixel label and value gives 260
  // wide.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(label_ + value_) + 60, metrics.height() + 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.7);
    p.fillPath(kit::roundedRect(rect(), 8), white(0.1));
    // The insets match the extra room that sizeHint asks for.
    const QRectF inner = QRectF(rect()).adjusted(12, 8, -12, -8);
    qreal right = inner.right();
    // The link symbol takes the right end, and the value's right edge moves left by its side plus
    // an 8-pixel gap so the two never overlap.
    if (showsLink_) {
      const int side = kit::symbolSide(12);
      kit::drawSymbol(p, QStringLiteral("arrow.up.right.square"),
                      QRectF(right - side, inner.center().y() - side / 2.0, side, side), SystemColor::blue());
      right -= side + 8;
    }
    p.setFont(kit::systemFont(13));
    p.setPen(white(0.8));
    // Measured with the 13-point font just set, so the value starts 8 pixels after the drawn
    // label.
    const int labelWidth = p.fontMetrics().horizontalAdvance(label_);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
    const QFont valueFont = kit::systemFont(13, QFont::Medium);
    const qreal valueLeft = inner.left() + labelWidth + 8;
    // The value is elided in the middle to the room left: inner left 12 and label 80 give
    // valueLeft 100, and right 280 leaves 180 pixels.
    const QString shown =
        QFontMetrics(valueFont).elidedText(value_, Qt::ElideMiddle, static_cast<int>(right - valueLeft));
    p.setFont(valueFont);
    p.setPen(SystemColor::blue());
    // The value is right-aligned, so a short one sits against the symbol or the right inset.
    p.drawText(QRectF(valueLeft, inner.top(), right - valueLeft, inner.height()),
               Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

 private:
  QString label_;
  QString value_;
  bool showsLink_;
};

}  // namespace

// ---- AboutCapsuleButton ---------------------------------------------------------------------

AboutCapsuleButton::AboutCapsuleButton(const QString& symbol, const QString& text, const QFont& font,
                                       const QMargins& padding, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), padding_(padding) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab only, so clicking does not leave a focus ring behind.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Selection changes colours only, not size, so no geometry update is needed.
void AboutCapsuleButton::setSelected(bool selected) {
  selected_ = selected;
  update();
}

// sizeHint depends on the padding, so the layout is told to ask again.
void AboutCapsuleButton::setPadding(const QMargins& padding) {
  padding_ = padding;
  updateGeometry();
  update();
}

// The symbol, an 8-pixel gap and the text, grown by the padding: symbol 14, text 100 and 16-pixel
// sides give 154 wide.
QSize AboutCapsuleButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int side = kit::symbolSide(font().pixelSize());
  return QSize(side + 8 + metrics.horizontalAdvance(text()), std::max(side, metrics.height())).grownBy(padding_);
}

void AboutCapsuleButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) p.setOpacity(0.7);
  // A half-pixel inset puts the 1-pixel outline on pixel centres, so the widget's edge does not
  // cut it.
  const QPainterPath shape = kit::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20);
  if (selected_) p.fillPath(shape, withOpacity(SystemColor::blue(), 0.3));
  p.setPen(QPen(selected_ ? withOpacity(SystemColor::blue(), 0.5) : white(0.2), 1));
  p.drawPath(shape);
  // The 2-pixel focus ring is inset by 1 so all of it stays inside the widget.
  if (hasFocus()) {
    p.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
    p.drawPath(kit::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20));
  }
  const QColor color = selected_ ? QColor(Qt::white) : white(0.7);
  const QRectF inner = QRectF(rect()).marginsRemoved(padding_.toMarginsF());
  const int side = kit::symbolSide(font().pixelSize());
  // Symbol and text are laid out as sizeHint measured them: the symbol at the left, vertically
  // centred, and the text after an 8-pixel gap.
  kit::drawSymbol(p, symbol_, QRectF(inner.left(), inner.center().y() - side / 2.0, side, side), color);
  p.setFont(font());
  p.setPen(color);
  p.drawText(inner.adjusted(side + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// ---- InfoSectionMainViews -------------------------------------------------------------------

InfoSectionMainViews::InfoSectionMainViews(const QString& title, const QList<Item>& items,
                                           const QString& chatLinkPrefix, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("infoSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(kit::makeLabel(title, kit::systemFont(16, QFont::DemiBold), Qt::white, this));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  // Counts only the rows added, so the section can hide itself when every value is empty.
  int shown = 0;
  for (const Item& item : items) {
    if (item.second.isEmpty()) continue;
    ++shown;
    // A contact row whose value fails the link checks shows no symbol and no pointing cursor.
    const bool link = isContactLink(item.first) && contactLinkURL(item.first, item.second, chatLinkPrefix).has_value();
    auto* row = new InfoRow(item.first, item.second, link, this);
    // Every row gets a handler, and openContactLink does nothing for rows without a link. The
    // lambda holds copies, so it does not depend on items after the constructor.
    connect(row, &QAbstractButton::clicked, this, [label = item.first, value = item.second, chatLinkPrefix] {
      openContactLink(label, value, chatLinkPrefix);
    });
    rows->addWidget(row);
  }
  column->addLayout(rows);
  if (shown == 0) hide();  // nothing to say under the title
}

void InfoSectionMainViews::openContactLink(const QString& label, const QString& value, const QString& chatLinkPrefix) {
  // The URL is built again at click time from the same three strings, with the same result as when
  // the row was made.
  const std::optional<QUrl> url = contactLinkURL(label, value, chatLinkPrefix);
  if (!url) return;
  // Logged fully encoded, the form handed to the desktop.
  platform::dlog(QStringLiteral("🔗 Opening contact link: ") + url->toString(QUrl::FullyEncoded));
  QDesktopServices::openUrl(*url);
}

// ---- AboutTabMainViews ----------------------------------------------------------------------

AboutTabMainViews::AboutTabMainViews(const BundleInfo& bundle, const MakerLinks& links,
                                     std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("aboutAppTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);

  // The update check.
  auto* update = new QVBoxLayout;
  update->setContentsMargins(0, 20, 0, 0);
  update->setSpacing(12);
  update->addWidget(kit::makeLabel(aboutText("App Update"), kit::systemFont(13, QFont::DemiBold), Qt::white, this), 0,
                    Qt::AlignHCenter);
  checkForUpdates_ = new AboutCapsuleButton(QStringLiteral("arrow.clockwise"), aboutText("Check for Updates"),
                                            kit::systemFont(13), QMargins(20, 10, 20, 10), this);
  checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
  // Always drawn selected, so the update button is filled in blue unlike the tab buttons around
  // it.
  checkForUpdates_->setSelected(true);
  // The callback is moved into the click handler; an empty one makes the click do nothing.
  connect(checkForUpdates_, &QAbstractButton::clicked, this, [checkForUpdates = std::move(checkForUpdates)] {
    if (checkForUpdates) checkForUpdates();
  });
  update->addWidget(checkForUpdates_, 0, Qt::AlignHCenter);
  column->addLayout(update);

  // Who we are.
  auto* identity = new QVBoxLayout;
  identity->setSpacing(12);
  identity->addWidget(
      new kit::SymbolView(QStringLiteral("arrow.down.circle.fill"), kit::symbolSide(60), SystemColor::blue(), this), 0,
      Qt::AlignHCenter);
  identity->addWidget(kit::makeLabel(aboutText("Dravolin"), kit::systemFont(22, QFont::Bold), Qt::white, this), 0,
                      Qt::AlignHCenter);
  identity->addWidget(kit::makeLabel(aboutText("Advanced Download Manager"), kit::systemFont(11), white(0.8), this), 0,
                      Qt::AlignHCenter);
  column->addLayout(identity);

  // Version, build and contacts.
  auto* info = new QVBoxLayout;
  info->setSpacing(16);
  // Version and Build fall back to fixed texts, so only the Website row can drop out of this
  // section. The contact section hides when both the address and the phone are empty.
  info->addWidget(new InfoSectionMainViews(aboutText("App Information"),
                                           {{aboutText("Version"), appVersion(bundle)},
                                            {aboutText("Build"), buildNumber(bundle)},  // a number, not a date
                                            {aboutText("Developer"), QStringLiteral("Dravolin Team")},
                                            {aboutText("Website"), links.website}},
                                           links.chatLinkPrefix, this));
  info->addWidget(new InfoSectionMainViews(
      aboutText("Contact Information"),
      {{aboutText("Email"), links.supportEmail}, {aboutText("WhatsApp Support"), links.supportPhone}},
      links.chatLinkPrefix, this));
  column->addLayout(info);
  // The stretch keeps the sections at the top when the tab is taller than its content.
  column->addStretch(1);
}

}  // namespace ui
