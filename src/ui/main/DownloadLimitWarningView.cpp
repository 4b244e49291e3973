/*
 * Builds the warning card shown when the download limit is reached, and picks its texts by
 * language code. Two file-local widgets draw it: a warning sign whose circle grows with a pulse
 * value, and a rounded box that holds the two counters. The constructor builds the layout once.
 * applyTexts then fills every label from the locale's texts and runs again on each locale change.
 * The active counter is refreshed from the performance manager whenever that manager signals a
 * change. The pulses start on the first non-spontaneous show and repeat until the card goes away.
 */
#include "ui/main/DownloadLimitWarningView.h"

#include "app/PerformanceManager.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/Painting.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QShowEvent>

namespace ui {
namespace {

// In ObjectBoundingMode the points (0,0) and (1,1) are the corners of whatever gets filled. The
// gradient therefore runs from the top-left to the bottom-right of the symbol, whatever its size
// or position.
QLinearGradient objectDiagonal(const QColor& from, const QColor& to) {
  QLinearGradient g(0, 0, 1, 1);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  return g;
}

// The warning sign on its breathing circle.
class WarningIcon : public QWidget {
 public:
  WarningIcon(const kit::AnimatedValue& pulse, QWidget* parent) : QWidget(parent), pulse_(pulse) {
    // The radius is 25 × (1 + 0.05 × pulse). A pulse of 1 gives a diameter of 52.5, which still
    // fits in 56.
    setFixedSize(56, 56);  // the 50-point circle with room to grow by 5 %
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // A pulse of 0 gives r = 25. A pulse of 0.5 gives 25.625, and a pulse of 1 gives 26.25.
    const qreal r = 25 * (1.0 + 0.05 * pulse_.value());
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::diagonalGradient(circle, {withOpacity(SystemColor::orange(), 0.2),
                                                    withOpacity(SystemColor::red(), 0.15)}));
    painter.drawEllipse(circle);
    const qreal side = kit::symbolSide(20);
    kit::drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"),
                    QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                    objectDiagonal(SystemColor::orange(), SystemColor::red()));
  }

 private:
  const kit::AnimatedValue& pulse_;
};

// The counters' rounded box.
class CounterBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.25 on every side keeps the half-point outline inside the widget. Without it,
    // half of the stroke would be clipped at the edges.
    const QPainterPath shape = kit::roundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8);
    painter.fillPath(shape, Material::ultraThin());
    painter.setPen(QPen(SystemColor::quaternary(), 0.5));
    painter.drawPath(shape);
  }
};

// One counter: the symbol, then its label and number as one text that wraps, the number with
// the label when there is room and on the next line when not.
QHBoxLayout* counter(QWidget* parent, const QString& symbol, const QColor& color, QLabel* text) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(new kit::SymbolView(symbol, kit::symbolSide(12), color, parent), 0, Qt::AlignVCenter);
  // Rich text lets the number carry its own weight and colour inside the same wrapping label.
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  row->addWidget(text);
  return row;
}

// A counter's label (12 points, medium) followed by its number (bold, in the counter's colour).
QString counterText(const QString& label, int number, const QColor& color) {
  // The non-breaking space ties the number to the label's last word, so the number never starts a
  // line alone. For example, "Maximum:", 10 and blue give "Maximum:&nbsp;" followed by a bold span
  // in the blue's #rrggbb name containing "10". The label is HTML-escaped, so any markup
  // characters in a translation show as text.
  return QStringLiteral("%1&nbsp;<span style=\"font-weight:700; color:%2\">%3</span>")
      .arg(label.toHtmlEscaped(), color.name(), QString::number(number));
}

kit::CardStyle cardStyle() {
  kit::CardStyle style;
  // Only the outline colour differs from the card style's defaults.
  style.stroke = SystemColor::quaternary();
  return style;
}

}  // namespace

// The match is on the exact code, so only "ar" and "fr" are recognised. Anything else, including a
// full name such as "fr_FR", falls through to English. Each brace list follows the struct's field
// order: title, message, active label, maximum label, tips header, tip, button.
LimitWarningTexts limitWarningTexts(const QString& languageCode) {
  if (languageCode == QLatin1String("ar")) {
    return {QStringLiteral("حد التحميلات المتزامنة"), QStringLiteral("لا يمكن إضافة تحميل جديد"),
            QStringLiteral("التحميلات النشطة:"), QStringLiteral("الحد الأقصى:"),
            QStringLiteral("نصائح لتحسين الأداء:"), QStringLiteral("أوقف بعض التحميلات مؤقتاً لتحرير مساحة"),
            QStringLiteral("فهمت")};
  }
  if (languageCode == QLatin1String("fr")) {
    return {QStringLiteral("Limite de Téléchargements Simultanés"),
            QStringLiteral("Impossible d'ajouter un nouveau téléchargement"),
            QStringLiteral("Téléchargements actifs:"),
            QStringLiteral("Maximum:"),
            QStringLiteral("Conseils pour améliorer les performances:"),
            QStringLiteral("Mettez en pause certains téléchargements pour libérer de l'espace"),
            QStringLiteral("Compris")};
  }
  return {QStringLiteral("Concurrent Download Limit"), QStringLiteral("Cannot add new download"),
          QStringLiteral("Active downloads:"),          QStringLiteral("Maximum:"),
          QStringLiteral("Performance Tips:"),          QStringLiteral("Pause some downloads to free up space"),
          QStringLiteral("Got it")};
}

QString languageCode(const QLocale& locale) {
  const QString name = locale.name();  // "fr_FR", or "C" without a language
  // section() takes the text before the first underscore, or the whole name when there is none.
  // For example, "fr_FR" gives "fr" and "C" gives "C", which the next line maps to "en".
  const QString code = name.section(QLatin1Char('_'), 0, 0);
  return code.isEmpty() || code == QLatin1String("C") ? QStringLiteral("en") : code;
}

QString currentLanguageCode() { return languageCode(QLocale()); }

DownloadLimitWarningView::DownloadLimitWarningView(const app::PerformanceManager& performance,
                                                   std::function<void()> onDismiss, QWidget* parent)
    : kit::CardFrame(cardStyle(), parent),
      performance_(performance),
      iconPulse_(this, performance, 0.0, [this] { if (icon_) icon_->update(); }),
      buttonPulse_(this, performance, 0.0, [this] { if (button_) button_->setPaintScale(1.0 + 0.01 * buttonPulse_.value()); }) {
  setObjectName(QStringLiteral("downloadLimitWarning"));
  // The card is 320 wide plus whatever the frame keeps on each side for its shadow.
  setFixedWidth(320 + shadowRoom().left() + shadowRoom().right());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QVBoxLayout;
  header->setContentsMargins(20, 20, 20, 0);
  header->setSpacing(16);
  icon_ = new WarningIcon(iconPulse_, this);
  header->addWidget(icon_, 0, Qt::AlignHCenter);
  auto* headings = new QVBoxLayout;
  headings->setSpacing(4);
  title_ = kit::makeLabel({}, kit::systemFont(18, QFont::Bold, kit::FontDesign::rounded), SystemColor::primary(), this);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  message_ = kit::makeLabel({}, kit::systemFont(14, QFont::Medium), SystemColor::secondary(), this);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setWordWrap(true);
  headings->addWidget(title_);
  headings->addWidget(message_);
  header->addLayout(headings);
  column->addLayout(header);

  // Counters and the tip.
  auto* info = new QVBoxLayout;
  info->setContentsMargins(20, 12, 20, 12);
  info->setSpacing(12);
  auto* box = new CounterBox(this);
  counterBox_ = box;
  auto* counters = new QHBoxLayout(box);
  counters->setContentsMargins(16, 10, 16, 10);
  counters->setSpacing(20);
  activeLabel_ = kit::makeLabel({}, kit::systemFont(12, QFont::Medium), SystemColor::primary(), box);
  activeLabel_->setObjectName(QStringLiteral("activeCount"));
  maximumLabel_ = kit::makeLabel({}, kit::systemFont(12, QFont::Medium), SystemColor::primary(), box);
  counters->addStretch(1);
  counters->addLayout(counter(box, QStringLiteral("arrow.down.circle.fill"), SystemColor::orange(), activeLabel_));
  counters->addLayout(counter(box, QStringLiteral("chart.bar.fill"), SystemColor::blue(), maximumLabel_));
  counters->addStretch(1);
  info->addWidget(box);
  auto* tips = new QVBoxLayout;
  tips->setContentsMargins(16, 0, 16, 0);
  tips->setSpacing(4);
  tipsHeader_ = kit::makeLabel({}, kit::systemFont(12, QFont::DemiBold), SystemColor::primary(), this);
  tipsHeader_->setWordWrap(true);
  tips->addWidget(tipsHeader_);
  tip_ = kit::makeLabel({}, kit::systemFont(11), SystemColor::secondary(), this);
  tip_->setWordWrap(true);
  tips->addWidget(tip_);
  info->addLayout(tips);
  column->addLayout(info);

  // "Got it".
  button_ = new kit::Button(QString(), kit::Button::Role::primary, this);
  button_->setObjectName(QStringLiteral("gotIt"));
  button_->setSymbol(QStringLiteral("checkmark.circle.fill"));
  button_->setTextFont(kit::systemFont(14, QFont::DemiBold));
  button_->setFixedContentHeight(36);
  button_->setCornerRadius(18);
  button_->setHorizontalGradient(true);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // onDismiss is moved into the handler. An empty function makes the click do nothing.
  connect(button_, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
    if (onDismiss) onDismiss();
  });
  auto* buttonRow = new QVBoxLayout;
  buttonRow->setContentsMargins(20, 0, 20, 20);
  buttonRow->addWidget(button_);
  column->addLayout(buttonRow);

  connect(&performance_, &app::PerformanceManager::changed, this, &DownloadLimitWarningView::refreshCount);
  // This first refresh runs while texts_ is still empty, so the label shows only the number.
  // applyTexts refreshes it again with the label.
  refreshCount();
  applyTexts();
}

void DownloadLimitWarningView::applyTexts() {
  const LimitWarningTexts texts = limitWarningTexts(languageCode(locale()));
  title_->setText(texts.title);
  message_->setText(texts.message);
  // texts_ must hold the new texts before refreshCount. Otherwise the active counter would keep
  // the label of the previous language.
  texts_ = texts;
  refreshCount();
  // The maximum counter shows the constant kMaximum, so only a change of texts rewrites it.
  maximumLabel_->setText(counterText(texts.maximumLabel, kMaximum, SystemColor::blue()));
  tipsHeader_->setText(texts.tipsHeader);
  tip_->setText(QStringLiteral("• ") + texts.tip);
  button_->setText(texts.button);
  // The card's height for its width may change with the texts while its size hint does not: the
  // counters' box and the card ask for their places again, and the window places the card anew.
  counterBox_->updateGeometry();
  updateGeometry();
}

LimitWarningTexts DownloadLimitWarningView::shownTexts() const {
  // The counter labels hold rich text with their numbers, so their plain labels come from texts_.
  // mid(2) removes the "• " prefix that applyTexts puts before the tip.
  return {title_->text(),      message_->text(), texts_.activeLabel, texts_.maximumLabel,
          tipsHeader_->text(), tip_->text().mid(2), button_->text()};
}

void DownloadLimitWarningView::changeEvent(QEvent* event) {
  kit::CardFrame::changeEvent(event);
  // A locale change swaps every text and re-measures the card.
  if (event->type() == QEvent::LocaleChange) applyTexts();
}

QString DownloadLimitWarningView::activeCountText() const { return QString::number(activeCount_); }

void DownloadLimitWarningView::refreshCount() {
  // This is called on every change the performance manager signals, so the number follows the
  // active downloads while the card is up.
  activeCount_ = performance_.activeDownloadCount();
  activeLabel_->setText(counterText(texts_.activeLabel, activeCount_, SystemColor::orange()));
}

void DownloadLimitWarningView::showEvent(QShowEvent* event) {
  kit::CardFrame::showEvent(event);
  // Spontaneous shows come from the window system, for example when a minimised window is
  // restored. These, and shows while the pulse is already running, leave the animations as they
  // are.
  if (event->spontaneous() || iconPulse_.isAnimating()) return;
  iconPulse_.animateTo(1.0, kit::Timing::easeInOut(1.5).repeatingForever(true));
  // The button's scale moves between 1.0 and 1.01, one cycle a second. The icon's cycle takes 1.5
  // seconds.
  buttonPulse_.animateTo(1.0, kit::Timing::easeInOut(1.0).repeatingForever(true));
}

}  // namespace ui
