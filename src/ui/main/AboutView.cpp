#include "ui/main/AboutView.h"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/account/OverviewTab.h"
#include "ui/account/StatisticsTab.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/main/AboutInfo.h"
#include "ui/main/AboutTabMainViews.h"

namespace ui {
namespace {

constexpr int kShadowRadius = 20;  // black at 0.33 all around the sheet
constexpr qreal kSheetRadius = 10;
constexpr int kSideMargin = 24;  // between the sheet's edges and its tab row and tab
constexpr int kTabSpacing = 12;

QColor rgb(double r, double g, double b) {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

// The close button: the filled cross on a blurred dark circle; it turns red and grows to 1.1
// while the pointer is over it.
class CloseButton : public QAbstractButton {
 public:
  CloseButton(const kit::AnimationSwitch& performance, QWidget* parent)
      : QAbstractButton(parent), hover_(this, performance, 0.0, [this] { update(); }) {
    setObjectName(QStringLiteral("closeButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(40, 40);  // the 32-point circle with room for the blur and the larger symbol
  }
 protected:
  void enterEvent(QEnterEvent* event) override {
    hover_.animateTo(1.0, kit::Timing::easeInOut(0.2));
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hover_.animateTo(0.0, kit::Timing::easeInOut(0.2));
    QAbstractButton::leaveEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    kit::drawGlow(p, centre, 16, withOpacity(Qt::black, 0.3));
    const QColor color = mix(withOpacity(Qt::white, 0.7), SystemColor::red(), hover_.value());
    const qreal side = kit::symbolSide(24) * (1.0 + 0.1 * hover_.value());
    kit::drawSymbol(p, QStringLiteral("xmark.circle.fill"),
                    QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), color);
  }

 private:
  kit::AnimatedValue hover_;
};

// A scroll area that shows its content on whatever lies behind it.
QScrollArea* clearScrollArea(Qt::Orientation orientation, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setAttribute(Qt::WA_TranslucentBackground);
  area->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  area->setSizePolicy(QSizePolicy::Expanding,
                      orientation == Qt::Horizontal ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  return area;
}

QWidget* clearWidget(QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setAutoFillBackground(false);
  widget->setAttribute(Qt::WA_TranslucentBackground);
  return widget;
}

}  // namespace

AboutView::AboutView(const kit::AnimationSwitch& performance, account::StatisticsDataManager& statisticsData,
                     std::function<void()> checkForUpdates, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      performance_(performance),
      statisticsData_(statisticsData),
      checkForUpdates_(std::move(checkForUpdates)) {
  setObjectName(QStringLiteral("aboutView"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kShadowRadius, kShadowRadius, kShadowRadius, kShadowRadius);
  column->setSpacing(0);

  // Header.
  auto* header = new QHBoxLayout;
  // 24 points around the title, 16 below; the close button's 32-point circle sits 4 points inside it.
  header->setContentsMargins(kSideMargin, 20, 20, 12);
  auto* title = kit::makeLabel(aboutText("About Dravolin"), kit::systemFont(17, QFont::Bold), Qt::white, this);
  title->setObjectName(QStringLiteral("title"));
  header->addWidget(title);
  header->addStretch(1);
  auto* close = new CloseButton(performance_, this);
  connect(close, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
  header->addWidget(close);
  column->addLayout(header);

  // Tab bar.
  auto* bar = clearScrollArea(Qt::Horizontal, this);
  auto* buttons = clearWidget(bar);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
  row->setSpacing(kTabSpacing);
  int rowWidth = -kTabSpacing;
  for (TabType tab : {TabType::overview, TabType::statistics, TabType::about}) {
    auto* button = new AboutCapsuleButton(tabSymbol(tab), tabLabel(tab), kit::systemFont(14, QFont::Medium),
                                          QMargins(16, 10, 16, 10), buttons);
    button->setObjectName(QStringLiteral("tabButton"));
    connect(button, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
    row->addWidget(button);
    tabButtons_.append(button);
    rowWidth += button->sizeHint().width() + kTabSpacing;
  }
  // The buttons keep their 16-point sides while the row has room for them between its margins;
  // where the font is wider than that, their sides narrow evenly (to 6 at least) so that the row
  // ends at the sheet's right margin as it begins at its left one.
  const int excess = rowWidth - (kWidth - 2 * kSideMargin);
  if (excess > 0) {
    const int sides = 2 * static_cast<int>(tabButtons_.size());
    int side = 0;
    auto narrowed = [&] { return std::max(6, 16 - excess / sides - (side++ < excess % sides ? 1 : 0)); };
    for (AboutCapsuleButton* button : tabButtons_) {
      const int left = narrowed();
      button->setPadding(QMargins(left, 10, narrowed(), 10));
    }
  }
  row->addStretch(1);
  bar->setWidget(buttons);
  buttons->setAutoFillBackground(false);  // the scroll area fills what it is given
  bar->setFixedHeight(buttons->sizeHint().height());
  column->addWidget(bar);
  column->addSpacing(16);

  // The selected tab.
  tabArea_ = clearScrollArea(Qt::Vertical, this);
  column->addWidget(tabArea_, 1);
  selectTab(TabType::overview);
}

QString AboutView::tabLabel(TabType tab) {
  switch (tab) {
    case TabType::overview: return QStringLiteral("Overview");
    case TabType::statistics: return QStringLiteral("Statistics");
    case TabType::about: return QStringLiteral("About App");
  }
  return {};
}

QString AboutView::tabSymbol(TabType tab) {
  switch (tab) {
    case TabType::overview: return QStringLiteral("chart.bar.fill");
    case TabType::statistics: return QStringLiteral("chart.line.uptrend.xyaxis");
    case TabType::about: return QStringLiteral("info.circle.fill");
  }
  return {};
}

void AboutView::selectTab(TabType tab) {
  selectedTab_ = tab;
  for (int i = 0; i < tabButtons_.size(); ++i) tabButtons_[i]->setSelected(i == static_cast<int>(tab));
  auto* page = clearWidget(tabArea_);
  auto* stack = new QVBoxLayout(page);
  stack->setContentsMargins(kSideMargin, 0, kSideMargin, 16);
  stack->setSpacing(16);
  switch (tab) {
    case TabType::overview: content_ = new OverviewTab(statisticsData_, performance_, page); break;
    case TabType::statistics: content_ = new StatisticsTab(statisticsData_, performance_, page); break;
    case TabType::about:
      content_ = new AboutTabMainViews(BundleInfo::main(), MakerLinks::main(), checkForUpdates_, page);
      break;
  }
  stack->addWidget(content_);
  stack->addStretch(1);
  tabArea_->setWidget(page);  // the previous tab's view goes with its page
  page->setAutoFillBackground(false);
}

QRect AboutView::panelRect() const {
  return rect().marginsRemoved(QMargins(kShadowRadius, kShadowRadius, kShadowRadius, kShadowRadius));
}

QSize AboutView::sizeHint() const { return QSize(kWidth + 2 * kShadowRadius, kHeight + 2 * kShadowRadius); }

QSize AboutView::minimumSizeHint() const { return QSize(kWidth + 2 * kShadowRadius, 320); }

void AboutView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF panel = panelRect();
  const QPainterPath sheet = kit::roundedRect(panel, kSheetRadius);
  shadow_.draw(p, sheet, withOpacity(Qt::black, 0.33), kShadowRadius, QPointF(0, 0), true);
  p.setClipPath(sheet);
  // The sheet's own material, then the view's rounded background, then its layers.
  p.fillPath(sheet, withOpacity(Material::ultraThin(), 0.8));
  p.fillPath(kit::roundedRect(panel, 20), Material::ultraThin());
  p.fillRect(panel, kit::diagonalGradient(panel, {rgb(0.1, 0.1, 0.15), rgb(0.15, 0.15, 0.2), rgb(0.08, 0.08, 0.12)}));
  p.fillRect(panel, withOpacity(Material::hudWindow(), 0.3));
  // The glow: 400 points across, 50 left of and 100 above the centre, at 0.3.
  const QPointF centre = panel.center() - QPointF(50, 100);
  p.setOpacity(0.3);
  p.setPen(Qt::NoPen);
  p.setBrush(kit::radialGradient(
      centre, 200,
      {withOpacity(SystemColor::blue(), 0.3), withOpacity(SystemColor::purple(), 0.2), QColor(0, 0, 0, 0)}));
  p.drawEllipse(centre, 200, 200);
}

}  // namespace ui
