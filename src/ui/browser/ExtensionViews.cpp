/*
 * Provides two sheets about the browser extension, along with the widgets they draw themselves.
 * ExtensionStatusView starts in the checking state and runs its check callback a second after each
 * show. It then swaps its status block, main button text and continue button to match the result.
 * ExtensionWindow is a fixed-size card with a single button. In both sheets the buttons first call
 * the close callback and then, after a short delay, ask the platform layer for the extension
 * settings, whose answer is only logged.
 */
#include "ui/browser/ExtensionViews.h"

#include "platform/BrowserExtensionSettings.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace ui {
namespace {

using browser::ExtensionStatus;

// The extension's identifier that the browser's settings would be asked for.
const QString kExtensionIdentifier = QStringLiteral("KOLMARD.Dravolin.Extension");

// Wraps and centres the text; the colour goes through the palette's WindowText role, which QLabel
// uses for its text.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

// The pixmap is rendered at side × dpr device pixels and tagged with that ratio, so it shows at
// side logical pixels and stays sharp on dense screens; side 48 at ratio 2 renders 96 pixels.
QLabel* symbolLabel(const QString& name, int side, const QColor& color, qreal dpr) {
  auto* label = new QLabel;
  QPixmap pixmap = kit::symbolPixmap(name, static_cast<int>(side * dpr), color);
  pixmap.setDevicePixelRatio(dpr);
  label->setPixmap(pixmap);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// A circular progress indicator tinted in the accent colour, 1.2 times the usual size.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(38, 38);
    animation_.setStartValue(0.0);
    animation_.setEndValue(360.0);
    animation_.setDuration(1000);
    // A loop count of -1 repeats without end: one turn per second while the widget is shown.
    animation_.setLoopCount(-1);
    // Each new angle only schedules a repaint; paintEvent reads currentValue itself.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  // Starting on show and stopping on hide keeps a hidden spinner from repainting.
  void showEvent(QShowEvent*) override { animation_.start(); }
  void hideEvent(QHideEvent*) override { animation_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4-point inset keeps the 3.5-point pen inside the 38-point widget.
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(QPen(QColor(255, 255, 255, 30), 3.5));
    p.drawEllipse(ring);
    p.setPen(QPen(SystemColor::accent(), 3.5, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree and run counter-clockwise, so negating the value
    // turns the arc clockwise; the +90 degrees puts its start at twelve o'clock at value 0, and
    // the negative span draws 100 degrees clockwise from there.
    const int start = static_cast<int>(-animation_.currentValue().toDouble() * 16);
    p.drawArc(ring, start + 90 * 16, -100 * 16);
  }

 private:
  QVariantAnimation animation_;
};

// A button drawn without the platform's chrome: its label on a rounded, filled rectangle.
class FilledButton : public QPushButton {
 public:
  FilledButton(const QString& symbol, const QString& text, QColor fill, QColor hoverFill, QColor textColor,
               qreal fontSize, QMargins padding, QWidget* parent = nullptr)
      : QPushButton(parent),
        symbol_(symbol),
        fill_(fill),
        hoverFill_(hoverFill),
        textColor_(textColor),
        font_(kit::systemFont(fontSize, QFont::Medium)),
        padding_(padding) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QFontMetrics metrics(font_);
    // With a symbol, room for it and an 8-point gap is reserved, taking the font size as the
    // symbol's width.
    const int symbolWidth = symbol_.isEmpty() ? 0 : static_cast<int>(fontSize) + 8;
    setMinimumSize(metrics.horizontalAdvance(text) + symbolWidth + padding.left() + padding.right(),
                   metrics.height() + padding.top() + padding.bottom());
  }
  // The size asked for is exactly the minimum computed in the constructor, so a later setText does
  // not change it unless the size is set again.
  QSize sizeHint() const override { return minimumSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The body leaves 3 points free at the bottom and its shadow copy is moved down 2, so the
    // shadow shows as a thin band under the body.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 8, 8);
    p.fillPath(shape.translated(0, 2), QColor(0, 0, 0, 40));  // the shadow below
    // WA_Hover, set in the constructor, makes the widget repaint when the pointer enters or
    // leaves, so this choice follows the pointer.
    p.fillPath(shape, underMouse() ? hoverFill_ : fill_);
    p.setFont(font_);
    p.setPen(textColor_);
    const QFontMetrics metrics(font_);
    const int side = symbol_.isEmpty() ? 0 : metrics.height();
    const int gap = symbol_.isEmpty() ? 0 : 8;
    // Symbol, gap and text are laid out as one block, centred in the area above the 2-point shadow
    // band.
    const int contentWidth = side + gap + metrics.horizontalAdvance(text());
    QRectF area = QRectF(rect()).adjusted(0, 0, 0, -2);
    qreal x = area.center().x() - contentWidth / 2.0;
    if (side > 0) {
      kit::drawSymbol(p, symbol_, QRectF(x, area.center().y() - side / 2.0, side, side), textColor_);
      x += side + gap;
    }
    p.drawText(QRectF(x, area.top(), contentWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  QString symbol_;
  QColor fill_;
  QColor hoverFill_;
  QColor textColor_;
  QFont font_;
  QMargins padding_;
};

// Asks the browser for its extension settings; no browser lets us, so the answer is logged.
void askForExtensionSettings(QObject* owner, const QString& errorLine) {
  platform::BrowserExtensionSettings::showPreferencesForExtension(
      kExtensionIdentifier, owner, [errorLine](const std::optional<QString>& error) {
        if (error) {
          platform::dlog(errorLine + *error);
        } else {
          platform::dlog(QStringLiteral("Browser extension settings opened successfully"));
        }
      });
}

}  // namespace

// ---- The status sheet -------------------------------------------------------------------------

ExtensionStatusView::ExtensionStatusView(Check check, std::function<void()> close, QWidget* parent)
    : QWidget(parent), check_(std::move(check)), close_(std::move(close)) {
  setObjectName(QStringLiteral("extensionStatusView"));
  setMinimumSize(600, 400);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 12, 20, 24);

  // The toolbar: "Close" in the cancellation place.
  auto* toolbar = new QHBoxLayout;
  auto* closeButton = new kit::Button(tr("Close"), kit::Button::Role::secondary);
  closeButton->setObjectName(QStringLiteral("close"));
  closeButton->setCancel(true);  // Esc
  connect(closeButton, &QAbstractButton::clicked, this, [this] {
    if (close_) close_();
  });
  toolbar->addWidget(closeButton);
  toolbar->addStretch();
  outer->addLayout(toolbar);
  // The stretches before and after the content column centre it vertically below the toolbar.
  outer->addStretch();

  auto* column = new QVBoxLayout;
  column->setSpacing(30);
  column->setAlignment(Qt::AlignHCenter);
  auto* icon = new QLabel;
  const qreal dpr = devicePixelRatioF();
  // The icon is rendered for the screen's pixel ratio at 128 points.
  QPixmap picture = QIcon(QStringLiteral(":/icons/dravolin.svg")).pixmap(QSize(128, 128), dpr);
  icon->setPixmap(picture);
  icon->setFixedSize(128, 128);
  column->addWidget(icon, 0, Qt::AlignHCenter);

  statusBlock_ = new QWidget;
  statusBlock_->setMaximumWidth(500);
  statusLayout_ = new QVBoxLayout(statusBlock_);
  // With a 500-point maximum width and 40-point side margins, the block's content is 420 wide, the
  // width rebuildStatusBlock fixes for each label.
  statusLayout_->setContentsMargins(40, 0, 40, 0);
  statusLayout_->setSpacing(12);
  column->addWidget(statusBlock_, 0, Qt::AlignHCenter);

  // Built without text, so its constructor's minimum size fits only the symbol and padding;
  // rebuildStatusBlock sets the text and a fixed size.
  mainButton_ = new FilledButton(QStringLiteral("globe"), QString(), SystemColor::accent(), SystemColor::accent().lighter(112),
                                 Qt::white, 16, QMargins(24, 12, 24, 12));
  mainButton_->setObjectName(QStringLiteral("openSettings"));
  connect(mainButton_, &QPushButton::clicked, this, &ExtensionStatusView::openExtensionSettings);
  column->addWidget(mainButton_, 0, Qt::AlignHCenter);

  continueButton_ = new QPushButton(tr("Continue without Extension"));
  continueButton_->setObjectName(QStringLiteral("continueWithout"));
  continueButton_->setFont(kit::systemFont(14));
  continueButton_->setCursor(Qt::PointingHandCursor);
  continueButton_->setFlat(true);
  continueButton_->setStyleSheet(QStringLiteral("QPushButton{color:rgba(235,235,245,153);background:transparent;border:none;}"));
  connect(continueButton_, &QPushButton::clicked, this, [this] {
    if (close_) close_();
  });
  column->addWidget(continueButton_, 0, Qt::AlignHCenter);

  outer->addLayout(column);
  outer->addStretch();
  // Every view starts in the checking state until showEvent delivers a result.
  setStatus(ExtensionStatus::checking);
}

void ExtensionStatusView::setStatus(ExtensionStatus status) {
  status_ = status;
  rebuildStatusBlock();
}

void ExtensionStatusView::rebuildStatusBlock() {
  while (QLayoutItem* item = statusLayout_->takeAt(0)) {
    // Each old widget is deleted with its layout item before the new ones are added.
    delete item->widget();
    delete item;
  }
  const QFont titleFont = kit::systemFont(17, QFont::Medium);
  const QFont bodyFont = kit::systemFont(13);
  const qreal dpr = devicePixelRatioF();
  const auto add = [this](QWidget* widget) { statusLayout_->addWidget(widget, 0, Qt::AlignHCenter); };
  switch (status_) {
    case ExtensionStatus::checking:
      add(new Spinner);
      add(textLabel(tr("Checking Browser Extension Status..."), titleFont, SystemColor::primary()));
      break;
    case ExtensionStatus::enabled:
      add(symbolLabel(QStringLiteral("checkmark.circle.fill"), 48, SystemColor::green(), dpr));
      add(textLabel(tr("Dravolin's extension is currently on."), titleFont, SystemColor::primary()));
      add(textLabel(tr("You can turn it off in your browser's extension settings."), bodyFont, SystemColor::secondary()));
      break;
    case ExtensionStatus::disabled:
      add(symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 48, SystemColor::orange(), dpr));
      add(textLabel(tr("Dravolin's extension is currently off."), titleFont, SystemColor::primary()));
      add(textLabel(tr("You can turn it on in your browser's extension settings."), bodyFont, SystemColor::secondary()));
      break;
    case ExtensionStatus::notInstalled:
      add(symbolLabel(QStringLiteral("questionmark.circle.fill"), 48, SystemColor::blue(), dpr));
      add(textLabel(tr("You can turn on Dravolin's extension in your browser's extension settings."), titleFont,
                    SystemColor::primary()));
      break;
  }
  for (int i = 0; i < statusLayout_->count(); ++i) {
    // Fixing every label at 420 points makes word wrap break at the same width for each status.
    if (auto* label = qobject_cast<QLabel*>(statusLayout_->itemAt(i)->widget())) label->setFixedWidth(420);
  }
  const bool checking = status_ == ExtensionStatus::checking;
  mainButton_->setVisible(!checking);
  mainButton_->setText(status_ == ExtensionStatus::enabled ? tr("Quit and Open Browser Settings...")
                                                           : tr("Open Browser Extensions"));
  mainButton_->setMinimumSize(0, 0);
  const QFontMetrics metrics(kit::systemFont(16, QFont::Medium));
  // Repeats FilledButton's geometry for the new text: the text width, a symbol as wide as the
  // font's height, the 8-point gap and 24 points of padding on each side; the height adds 12 above
  // and below plus the 2-point shadow band.
  mainButton_->setFixedSize(metrics.horizontalAdvance(mainButton_->text()) + metrics.height() + 8 + 48,
                            metrics.height() + 24 + 2);
  // Continue is offered only when the extension is off or not installed; while checking, or when
  // it is on, only Close leaves the sheet.
  continueButton_->setVisible(status_ == ExtensionStatus::disabled || status_ == ExtensionStatus::notInstalled);
}

void ExtensionStatusView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without a check callback the sheet stays in the checking state.
  if (!check_) return;
  // Each show schedules a new check after one second; its result reaches setStatus through a
  // second dispatch.
  platform::Dispatch::asyncAfter(1.0, this, [this] {
    const ExtensionStatus result = check_();
    platform::Dispatch::async(this, [this, result] { setStatus(result); });
  });
}

void ExtensionStatusView::openExtensionSettings() {
  // The button is hidden while checking, and a click that still arrives then is ignored.
  if (status_ == ExtensionStatus::checking) return;
  if (close_) close_();
  // The window stays as it is and nothing is announced: the settings cannot be opened from here.
  QPointer<QObject> owner(parentWidget() ? static_cast<QObject*>(parentWidget()) : nullptr);
  // The parent widget, when there is one, is the object passed to the delayed request; otherwise
  // the view itself is used.
  QObject* anchor = owner ? owner.data() : static_cast<QObject*>(this);
  // The request follows 0.3 seconds after close_ has run.
  platform::Dispatch::asyncAfter(0.3, anchor, [anchor] {
    askForExtensionSettings(anchor, QStringLiteral("Error opening Safari Extensions preferences: "));
  });
}

void ExtensionStatusView::paintEvent(QPaintEvent*) {
  // The dark, full-screen material behind the content.
  QPainter p(this);
  // An alpha of 245 of 255 lets a little of what lies behind show through.
  p.fillRect(rect(), QColor(28, 28, 32, 245));
}

// ---- The second-attempt sheet -------------------------------------------------------------------

ExtensionWindow::ExtensionWindow(std::function<void()> close, QWidget* parent) : QWidget(parent), close_(std::move(close)) {
  setObjectName(QStringLiteral("extensionWindow"));
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(24);
  column->setAlignment(Qt::AlignCenter);

  // The symbol on a white circle, in a blue-to-purple gradient.
  auto* badge = new QLabel;
  const qreal dpr = devicePixelRatioF();
  // The badge is painted at device resolution for 96 logical points and tagged with the ratio, as
  // in symbolLabel.
  QPixmap picture(QSize(96, 96) * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Eight translucent blue circles, from 88 down to 81 points and centred 6 points below the
    // white circle, overlap into a shadow that is darkest where most of them cover each other and
    // fades at its edge.
    for (int i = 8; i > 0; --i) {  // the blue shadow
      p.setBrush(QColor(10, 132, 255, 10));
      p.drawEllipse(QRectF(8 - i / 2.0, 12 - i / 2.0 + 2, 80 + i, 80 + i));
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 8, 80, 80));
    // The gradient runs diagonally across the symbol's area, from blue at the top left to purple
    // at the bottom right.
    QLinearGradient gradient(QPointF(16, 16), QPointF(80, 80));
    gradient.setColorAt(0, SystemColor::blue());
    gradient.setColorAt(1, SystemColor::purple());
    kit::drawSymbol(p, QStringLiteral("arrow.down.circle.fill"), QRectF(14, 14, 68, 68), gradient);
  }
  badge->setPixmap(picture);
  column->addWidget(badge, 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  texts->setContentsMargins(20, 0, 20, 0);
  texts->addWidget(textLabel(tr("Dravolin's extension is currently on."), kit::systemFont(16, QFont::Medium), SystemColor::primary()));
  texts->addWidget(textLabel(tr("You can turn it off in your browser's extension settings."), kit::systemFont(14),
                             SystemColor::secondary()));
  column->addLayout(texts);

  auto* button = new FilledButton(QString(), tr("Quit and Open Browser Extensions Preferences…"), QColor(142, 142, 147, 26),
                                  QColor(142, 142, 147, 51), SystemColor::primary(), 14, QMargins(20, 12, 20, 12));
  button->setObjectName(QStringLiteral("openPreferences"));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setMinimumWidth(0);  // the column's full width, whatever the label's padding asks
  connect(button, &QPushButton::clicked, this, &ExtensionWindow::openExtensionPreferences);
  column->addWidget(button);
}

void ExtensionWindow::openExtensionPreferences() {
  if (close_) close_();
  // As in ExtensionStatusView, the parent widget is preferred as the anchor; here the request
  // follows after 0.1 seconds.
  QObject* anchor = parentWidget() ? static_cast<QObject*>(parentWidget()) : static_cast<QObject*>(this);
  platform::Dispatch::asyncAfter(0.1, anchor, [anchor] {
    askForExtensionSettings(anchor, QStringLiteral("Error opening Safari Extensions: "));
  });
}

void ExtensionWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // Only the rounded shape is filled; the corners outside it are left unpainted.
  shape.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(shape, QColor(36, 36, 40));
}

}  // namespace ui
