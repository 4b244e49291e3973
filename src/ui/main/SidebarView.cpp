/*
 * Draws the download-manager window's sidebar: a scrolling column of category rows, each with a
 * count badge and animated hover and selection, then a divider and five action buttons, plus an
 * About sheet handed to the overlay host. Counts come from a Tally built in one pass over the view
 * model's downloads, and ruleFor maps each row's category id to the count it shows. refresh runs
 * on every view-model change and every record dataChanged, but it recounts only when the view
 * model's counts revision has moved; selection is re-read from the view model each time. A row
 * click only sets the view model's selectedCategory, and the highlight follows through the next
 * refresh. The chosen speed limit is held only in this widget.
 */
#include "ui/main/SidebarView.h"

#include <QAbstractItemModel>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/PerformanceManager.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/BrowserExtensionSettings.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "account/StatisticsDataManager.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Painting.h"
#include "ui/main/AboutInfo.h"
#include "ui/main/AboutView.h"

namespace ui {
namespace {

using Status = model::DownloadItem::Status;
using FileType = model::DownloadItem::FileType;

// Passed as it stands to the platform's extension-preferences call in
// openSafariExtensionPreferences.
const QString kSafariExtensionIdentifier = QStringLiteral("KOLMARD.Dravolin.Extension");

// What a category id counts, worked out once per count.
enum class Counted { everything, downloadingOrPaused, completed, fileType, nothing };

// The defaults (nothing, other) are what an unknown id gets, so Tally::count gives it 0.
struct Rule {
  Counted counted = Counted::nothing;
  FileType type = FileType::other;
};

// Exact matches only; any other id, the empty one included, yields Counted::nothing. The id and
// the file type need not share a name: "music" counts FileType::audio and "program" counts
// FileType::executable.
Rule ruleFor(const QString& id) {
  if (id == QLatin1String("all")) return {Counted::everything};
  if (id == QLatin1String("downloading")) return {Counted::downloadingOrPaused};
  if (id == QLatin1String("completed")) return {Counted::completed};
  if (id == QLatin1String("video")) return {Counted::fileType, FileType::video};
  if (id == QLatin1String("document")) return {Counted::fileType, FileType::document};
  if (id == QLatin1String("music")) return {Counted::fileType, FileType::audio};
  if (id == QLatin1String("program")) return {Counted::fileType, FileType::executable};
  if (id == QLatin1String("torrent")) return {Counted::fileType, FileType::torrent};
  return {};
}

// One of the five buttons under the categories: symbol, title and (for the speed limit) a
// chevron on a faint rounded rectangle that takes the button's colour and grows a little while
// the pointer is over it.
class SidebarButton : public QAbstractButton {
 public:
  // hover_ starts at 0 and calls update on each change, so paintEvent always reads the current
  // animation value.
  SidebarButton(const QString& symbol, const QColor& color, const QString& title, bool chevron,
                const kit::AnimationSwitch& performance, QWidget* parent)
      : QAbstractButton(parent),
        symbol_(symbol),
        color_(color),
        chevron_(chevron),
        hover_(this, performance, 0.0, [this] { update(); }) {
    setText(title);
    setFont(kit::systemFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  bool isHovered() const { return hovered_; }

  // Height is the larger of the 12-point symbol and the font line, plus 16 for the 8 px padding
  // that paintEvent's inner rect takes off top and bottom. kRoom then adds 2 px per side and 1 px
  // above and below: with a 14 px line this gives 124×32.
  QSize sizeHint() const override {
    const int content = std::max(kit::symbolSide(12), QFontMetrics(font()).height());
    return QSize(120, content + 16).grownBy(kRoom);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    setHovered(true);
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margins left by kRoom are kept out of the body, so the body can grow into them.
    const QRectF body = QRectF(rect()).marginsRemoved(kRoom.toMarginsF());
    const double h = hover_.value();
    // Scaled about the body's centre, so it grows evenly. At h = 1 a 120 px body gains 2.4 px, 1.2
    // px per side, which the 2 px of kRoom covers.
    const qreal scale = 1.0 + 0.02 * h;
    p.translate(body.center());
    p.scale(scale, scale);
    p.translate(-body.center());
    // A pressed button dims as a whole, text and symbol included.
    if (isDown()) p.setOpacity(0.75);
    const QPainterPath shape = kit::roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 8);
    const QColor gray = SystemColor::gray();
    // Background and border are blended by h from a faint gray toward the button's own colour.
    p.fillPath(shape, mix(withOpacity(gray, 0.05), withOpacity(color_, 0.1), h));
    p.setPen(QPen(mix(withOpacity(gray, 0.1), withOpacity(color_, 0.3), h), 1));
    p.drawPath(shape);
    if (hasFocus()) {
      p.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
      p.drawPath(kit::roundedRect(body.adjusted(1, 1, -1, -1), 8));
    }

    // 12 px sideways and 8 px vertical padding; the 8 px matches the 16 added in sizeHint.
    const QRectF inner = body.adjusted(12, 8, -12, -8);
    const int side = kit::symbolSide(12);
    // The symbol is centred in a 16 px slot at the left edge.
    kit::drawSymbol(p, symbol_, QRectF(inner.left() + (16 - side) / 2.0, inner.center().y() - side / 2.0, side, side),
                    color_);
    qreal right = inner.right();
    if (chevron_) {
      const int chevron = kit::symbolSide(8);
      kit::drawSymbol(p, QStringLiteral("chevron.right"),
                      QRectF(right - chevron, inner.center().y() - chevron / 2.0, chevron, chevron),
                      SystemColor::secondary());
      // The chevron and an 8 px gap come off the title's width.
      right -= chevron + 8;
    }
    p.setFont(font());
    p.setPen(SystemColor::primary());
    // The title starts after the 16 px symbol slot and an 8 px gap, hence the width right minus
    // left minus 24. It is elided to fit on one line.
    const QRectF title(inner.left() + 16 + 8, inner.top(), right - inner.left() - 24, inner.height());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(title.width())));
  }

 private:
  // Room for the 1.02 scale of a hovered button.
  static constexpr QMargins kRoom{2, 1, 2, 1};

  // A repeated enter or leave returns early instead of restarting the spring.
  void setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    hover_.animateTo(hovered ? 1.0 : 0.0, kit::Timing::spring(0.3, 0.7));
  }

  QString symbol_;
  QColor color_;
  bool chevron_;
  bool hovered_ = false;
  kit::AnimatedValue hover_;
};

// A hairline between the categories and the buttons: white at 0.1.
class SidebarDivider : public QWidget {
 public:
  explicit SidebarDivider(QWidget* parent) : QWidget(parent) {
    // One pixel tall and as wide as the layout gives it.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  // Alpha 26 of 255 is the 0.1 white.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

}  // namespace

namespace {

// Every category's count, from one pass over the list: a progress update refreshes the counts, and
// a pass per category would read every record once for each.
struct Tally {
  int all = 0;
  int downloadingOrPaused = 0;
  int completed = 0;
  // Indexed by the FileType's numeric value. The bounds checks in the constructor and in count
  // skip any value of 8 or more instead of writing past the array.
  std::array<int, 8> byType{};  // by FileType
  static_assert(static_cast<int>(FileType::other) == 7, "one count for each file type");

  // all is the list's size, so it counts every record whatever its status. Downloading and paused
  // share one count.
  explicit Tally(const model::DownloadList& downloads) : all(static_cast<int>(downloads.size())) {
    for (const model::DownloadItemPtr& item : downloads) {
      const Status status = item->status();
      if (status == Status::downloading || status == Status::paused) ++downloadingOrPaused;
      if (status == Status::completed) ++completed;
      const auto type = static_cast<size_t>(item->fileType());
      if (type < byType.size()) ++byType[type];
    }
  }
  // Counted::nothing breaks out and returns 0, like any type outside the array.
  int count(const Rule& rule) const {
    switch (rule.counted) {
      case Counted::everything: return all;
      case Counted::downloadingOrPaused: return downloadingOrPaused;
      case Counted::completed: return completed;
      case Counted::fileType: {
        const auto type = static_cast<size_t>(rule.type);
        return type < byType.size() ? byType[type] : 0;
      }
      case Counted::nothing: break;
    }
    return 0;
  }
};

}  // namespace

// Builds a full Tally for a single lookup. refresh instead builds one Tally and reads it for every
// row.
int downloadCount(const model::DownloadList& downloads, const QString& categoryId) {
  return Tally(downloads).count(ruleFor(categoryId));
}

// Built once on first use. The first entry is the constructor's default selection, and the strings
// are compared as they stand in showSpeedLimitMenu.
const QStringList& speedLimitOptions() {
  static const QStringList options{QStringLiteral("Unlimited"), QStringLiteral("1 MB/s"), QStringLiteral("5 MB/s"),
                                   QStringLiteral("10 MB/s")};
  return options;
}

// ---- SidebarItem ----------------------------------------------------------------------------

SidebarItem::SidebarItem(const model::Category& category, const kit::AnimationSwitch& performance, QWidget* parent)
    : QAbstractButton(parent),
      category_(category),
      selection_(this, performance, 0.0, [this] { update(); }),
      hover_(this, performance, 0.0, [this] { update(); }) {
  // The category id as object name lets a row be found by name.
  setObjectName(category.id);
  setText(category.title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Repaints only on a real change; refresh calls this for every row on each recount.
void SidebarItem::setCount(int count) {
  if (count_ == count) return;
  count_ = count;
  update();
}

// A repeated call returns early, so a running animation is not restarted. When animated is false,
// the value jumps straight to its end.
void SidebarItem::setSelected(bool selected, bool animated) {
  if (selected_ == selected) return;
  selected_ = selected;
  if (animated) {
    selection_.animateTo(selected ? 1.0 : 0.0, kit::Timing::spring(0.25, 0.7));
  } else {
    selection_.setNow(selected ? 1.0 : 0.0);
  }
}

// Empty for zero or negative counts. paintEvent uses the same count_ >= 1 test to skip the
// capsule.
QString SidebarItem::badgeText() const { return count_ >= 1 ? QString::number(count_) : QString(); }

QSize SidebarItem::sizeHint() const {
  const int content = std::max(kit::symbolSide(14), QFontMetrics(kit::systemFont(13)).height());
  // content + 12 leaves the 6 px top and bottom padding that paintEvent's inner rect takes off.
  return QSize(180, content + 12);
}

// Unlike SidebarButton, there is no repeat check here; the ease simply retargets to 1.
void SidebarItem::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  hover_.animateTo(1.0, kit::Timing::easeInOut(0.15));
  QAbstractButton::enterEvent(event);
}

void SidebarItem::leaveEvent(QEvent* event) {
  hovered_ = false;
  hover_.animateTo(0.0, kit::Timing::easeInOut(0.15));
  QAbstractButton::leaveEvent(event);
}

void SidebarItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Both values are clamped, so a value outside 0..1 cannot push opacities or blends past their
  // ends.
  const double s = std::clamp(selection_.value(), 0.0, 1.0);
  const double h = std::clamp(hover_.value(), 0.0, 1.0);
  const QRectF body = QRectF(rect()).adjusted(10, 0, -10, 0);
  const QPainterPath shape = kit::roundedRect(body.adjusted(0.25, 0.25, -0.25, -0.25), 6);
  if (isDown()) p.setOpacity(0.8);
  // Lit under the pointer, the accent colour over it as the row becomes selected.
  if (h > 0 && s < 1) p.fillPath(shape, withOpacity(SystemColor::primary(), 0.05 * h * (1 - s)));
  if (s > 0) {
    p.fillPath(shape, withOpacity(SystemColor::accent(), s));
    p.setPen(QPen(withOpacity(Qt::white, 0.15 * s), 0.5));
    p.drawPath(shape);
  }
  if (hasFocus()) {
    p.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
    p.drawPath(kit::roundedRect(body.adjusted(1, 1, -1, -1), 6));
  }

  const QRectF inner = body.adjusted(10, 6, -10, -6);
  const int side = kit::symbolSide(14);
  // The icon's colour moves from the category colour to white as s goes to 1.
  kit::drawSymbol(p, category_.icon,
                  QRectF(inner.left() + (20 - side) / 2.0, inner.center().y() - side / 2.0, side, side),
                  mix(category_.color, Qt::white, s));
  qreal right = inner.right();
  if (count_ >= 1) {
    const QFont badgeFont = kit::systemFont(11, QFont::Medium);
    const QFontMetrics metrics(badgeFont);
    const QString badge = badgeText();
    // The capsule is the text's advance plus 16 (8 px each side) wide and the line height plus 4
    // tall, right-aligned to inner. With a 14 px advance for "12" it is 30 px wide, and the title
    // then ends 10 px left of it.
    const QRectF capsule(right - metrics.horizontalAdvance(badge) - 16,
                         inner.center().y() - (metrics.height() + 4) / 2.0, metrics.horizontalAdvance(badge) + 16,
                         metrics.height() + 4);
    p.fillPath(kit::capsule(capsule), mix(withOpacity(SystemColor::gray(), 0.12), withOpacity(Qt::white, 0.25), s));
    p.setFont(badgeFont);
    p.setPen(mix(SystemColor::secondary(), withOpacity(Qt::white, 0.9), s));
    p.drawText(capsule, Qt::AlignCenter, badge);
    right = capsule.left() - 10;
  }
  // The weight follows selected_ at once and does not animate with s.
  const QFont titleFont = kit::systemFont(13, selected_ ? QFont::Medium : QFont::Normal);
  p.setFont(titleFont);
  p.setPen(mix(SystemColor::primary(), Qt::white, s));
  // The title starts after the 20 px icon slot and a 10 px gap, hence the width minus 30.
  const QRectF title(inner.left() + 20 + 10, inner.top(), right - inner.left() - 30, inner.height());
  p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(titleFont).elidedText(category_.title, Qt::ElideRight, static_cast<int>(title.width())));
}

// ---- SidebarView ----------------------------------------------------------------------------

SidebarView::SidebarView(manager::DownloadManagerViewModel& viewModel, const QAbstractItemModel& records,
                         const app::AppServices& services, kit::OverlayHost& overlays, int aboutZ, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      services_(services),
      overlays_(overlays),
      selectedSpeedLimit_(speedLimitOptions().first()) {
  setObjectName(QStringLiteral("sidebar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The categories.
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* rows = new QWidget(scroll);
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 8, 0, 8);
  list->setSpacing(2);
  // The category is captured by value, so the click handler keeps its own copy. The click only
  // sets the view model; refresh then moves the highlight.
  for (const model::Category& category : model::Category::sidebarCategories()) {
    auto* item = new SidebarItem(category, services_.performance, rows);
    connect(item, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
    list->addWidget(item);
    items_.append(item);
  }
  list->addStretch(1);
  scroll->setWidget(rows);
  // Left unfilled, so the scroll area's own background shows through.
  rows->setAutoFillBackground(false);  // the scroll area fills what it is given
  column->addWidget(scroll, 1);

  auto* divider = new QVBoxLayout;
  divider->setContentsMargins(12, 4, 12, 4);
  divider->addWidget(new SidebarDivider(this));
  column->addLayout(divider);

  // The buttons; 2 of each button's margins are its room to grow under the pointer.
  auto* buttons = new QVBoxLayout;
  // The 6 px sides and 7 px bottom include the 2 px kRoom of each button.
  buttons->setContentsMargins(6, 0, 6, 7);
  buttons->setSpacing(6);
  const kit::AnimationSwitch& performance = services_.performance;
  auto add = [&](const char* name, const QString& symbol, const QColor& color, const QString& title, bool chevron,
                 const QString& tip, std::function<void()> action) {
    auto* button = new SidebarButton(symbol, color, title, chevron, performance, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    buttons->addWidget(button);
    return button;
  };
  speedLimitButton_ = add("speedLimitButton", QStringLiteral("speedometer"), SystemColor::blue(), tr("Speed Limit"),
                          true, {}, [this] { showSpeedLimitMenu(); });
  add("safariExtensionButton", QStringLiteral("safari.fill"), SystemColor::blue(), tr("Safari Extension"), false,
      tr("Show Safari Extension status and open for installation"), [this] { openSafariExtensionPreferences(); });
  auto* chrome =
      add("chromeExtensionButton", QStringLiteral("globe"), SystemColor::red(), tr("Chrome Extension"), false,
          tr("Open Chrome Web Store for extension installation"), [this] { openChromeExtensionPage(); });
  // Without a store page in the build there is nothing to open.
  chrome->setVisible(extensionPageURL(MakerLinks::main().extensionStoreURL).has_value());
  add("settingsButton", QStringLiteral("gear"), SystemColor::green(), tr("Settings"), false, {},
      [this] { viewModel_.showSettings.set(true); });
  add("aboutButton", QStringLiteral("info.circle"), SystemColor::orange(), tr("About & User Analytics"), false, {},
      [this] { setShowAbout(true); });
  column->addLayout(buttons);

  // One menu, reused. showSpeedLimitMenu clears and refills it at each opening, so the check mark
  // follows selectedSpeedLimit_.
  speedLimitMenu_ = new QMenu(this);
  speedLimitMenu_->setObjectName(QStringLiteral("speedLimitMenu"));

  // The About sheet, over the window, built afresh at each opening.
  kit::Overlay about;
  about.name = QStringLiteral("aboutSheet");
  about.z = aboutZ;
  // The host keeps these callbacks, so each one checks the pointer and answers false, null or
  // nothing once the sidebar is gone.
  QPointer<SidebarView> self(this);
  about.isShown = [self] { return self && self->showAbout_; };
  about.makeContent = [self] { return self ? self->makeAboutView() : nullptr; };
  about.backdrop = {QColor(0, 0, 0, 64)};
  about.onEscape = [self] {
    if (self) self->setShowAbout(false);
  };
  about.enter = {0.97, 0.0, -12, kit::Timing::easeOut(0.25)};
  about.exit = {0.97, 0.0, -12, kit::Timing::easeIn(0.2)};
  overlays_.add(std::move(about));

  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &SidebarView::refresh);
  // A record's status moves the counts without a change of the list itself.
  connect(&records, &QAbstractItemModel::dataChanged, this, &SidebarView::refresh);
  // The first refresh runs with refreshed_ false, so the starting selection is set without
  // animation.
  refresh();
}

SidebarItem* SidebarView::item(const QString& categoryId) const {
  for (SidebarItem* row : items_) {
    if (row->category().id == categoryId) return row;
  }
  return nullptr;
}

void SidebarView::refresh() {
  std::optional<Tally> tally;
  // The recount happens only when the revision has moved. Otherwise the rows keep their counts and
  // only their selection is updated.
  if (countedRevision_ != viewModel_.countsRevision()) {
    countedRevision_ = viewModel_.countsRevision();
    tally.emplace(viewModel_.downloads());
  }
  const QString& selected = viewModel_.selectedCategory();
  for (SidebarItem* row : items_) {
    if (tally) row->setCount(tally->count(ruleFor(row->category().id)));
    // refreshed_ is false only on the first call, which makes the initial highlight jump instead
    // of animating.
    row->setSelected(row->category().id == selected, refreshed_);
  }
  refreshed_ = true;
}

void SidebarView::selectCategory(const model::Category& category) { viewModel_.selectedCategory.set(category.id); }

void SidebarView::selectSpeedLimit(const QString& option) { selectedSpeedLimit_ = option; }

void SidebarView::showSpeedLimitMenu() {
  // clear drops the previous opening's actions along with their connections before new ones are
  // added.
  speedLimitMenu_->clear();
  for (const QString& option : speedLimitOptions()) {
    QAction* action = speedLimitMenu_->addAction(option);
    if (option == selectedSpeedLimit_) {
      action->setIcon(
          QIcon(kit::symbolPixmap(QStringLiteral("checkmark"), 14, SystemColor::blue(), devicePixelRatioF())));
    }
    connect(action, &QAction::triggered, this, [this, option] { selectSpeedLimit(option); });
  }
  // Beside the button (its chevron points there), never blocking the window.
  speedLimitMenu_->popup(speedLimitButton_->mapToGlobal(QPoint(speedLimitButton_->width(), 0)));
}

void SidebarView::openSafariExtensionPreferences() {
  QPointer<SidebarView> self(this);
  platform::BrowserExtensionSettings::showPreferencesForExtension(
      kSafariExtensionIdentifier, this, [self](const std::optional<QString>& error) {
        // A missing error means success, which is only logged.
        if (!error) {
          platform::dlog(QStringLiteral("✅ Browser extension settings opened"));
          return;
        }
        platform::dlog(QStringLiteral("Error opening Safari Extensions Preferences: ") + *error);
        // On failure the sidebar may already be gone. Otherwise the extension window's flag is
        // raised through Dispatch::async, with the sidebar as context.
        if (!self) return;
        platform::Dispatch::async(self, [self] { self->viewModel_.showSafariExtensionWindow.set(true); });
      });
}

void SidebarView::openChromeExtensionPage() {
  const std::optional<QUrl> url = extensionPageURL(MakerLinks::main().extensionStoreURL);
  // With no store page there is nothing to open and nothing is logged.
  if (!url) return;
  platform::dlog(QStringLiteral("🌐 Opening the browser extension's store page: ") + url->toString(QUrl::FullyEncoded));
  QDesktopServices::openUrl(*url);
}

void SidebarView::setShowAbout(bool shown) {
  if (showAbout_ == shown) return;
  // sync makes the host re-read isShown, which now reflects showAbout_. Setting the same value
  // again is skipped.
  showAbout_ = shown;
  overlays_.sync();
}

QWidget* SidebarView::makeAboutView() {
  // Without statistics data no About content is built, and makeContent hands the host null. The
  // view's close action lowers showAbout_ through setShowAbout.
  if (!services_.statisticsData) return nullptr;
  return new AboutView(services_.performance, *services_.statisticsData, checkForUpdates_,
                       [this] { setShowAbout(false); });
}

}  // namespace ui
