/*
 * Shows a popup summary of the running downloads: a header with the total speed and average
 * progress, a scrolling list of compact rows for at most `mb::kPopoverRows` of them, and a footer
 * with the running count, or a centred placeholder when none run. `build` reads the view model's
 * summary, recreates the scroll area and its rows, fixes the window size and lays out the
 * children. While the popover is shown, a timer calls `refresh` every `kRefreshMs`. `refresh`
 * rebuilds only when the listed downloads change or the popover turns empty or non-empty;
 * otherwise it updates the header values and lets each row decide whether it needs a repaint.
 */
#include "ui/windows/MenuBarPopover.h"

#include "app/MenuBarSummary.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Clock.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/main/card/CardTexts.h"
#include "ui/sources/AddControls.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {
namespace mb = app::menubar;
using Status = model::DownloadItem::Status;

// The popover's own surface (there is no blur of what lies beneath), and the header's fill.
QColor surface() { return QColor(40, 40, 44); }
QColor controlBackground() { return QColor(30, 30, 30); }
QColor outline() { return QColor(255, 255, 255, 31); }

// The fractional font height is rounded up so that a line box is never shorter than its text.
int lineHeight(const QFont& font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height())); }

// Draws `text` left-aligned in `rect`, centred vertically, elided at the right when too long.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment horizontal = Qt::AlignLeft) {
  painter.setFont(font);
  painter.setPen(color);
  // Elides to the rect's width, so callers control truncation purely through the width they pass.
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  painter.drawText(rect, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

qreal textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

// Row fonts.
QFont nameFont() { return kit::systemFont(11, QFont::Medium); }
QFont rowSpeedFont() { return kit::systemFont(10, QFont::DemiBold); }
QFont percentFont() { return kit::systemFont(9, QFont::DemiBold); }
QFont bulletFont() { return kit::systemFont(8); }
QFont bytesFont() { return kit::systemFont(9); }
QFont remainingFont() { return kit::systemFont(9, QFont::Medium); }
// Header and footer fonts.
QFont titleFont() { return kit::systemFont(13, QFont::DemiBold); }
QFont headerValueFont() { return kit::systemFont(11, QFont::Medium); }
QFont footerFont() { return kit::systemFont(10, QFont::Medium); }
QFont placeholderFont() { return kit::systemFont(12, QFont::Medium); }

constexpr int kRowPadding = 8;
constexpr int kRowSpacing = 6;
constexpr int kBarHeight = 4;
constexpr int kSpeedFrame = 70;
constexpr int kHeaderPaddingH = 12;
constexpr int kHeaderPaddingV = 8;
constexpr int kFooterPadding = 10;
constexpr int kListSpacing = 6;
constexpr int kListPadding = 8;

// The top line is as tall as the tallest of the name text, the 11-point type symbol and the speed
// text, so all three can be centred on one line.
int topLineHeight() { return std::max({lineHeight(nameFont()), kit::symbolSide(11), lineHeight(rowSpeedFont())}); }
int detailLineHeight() {
  return std::max({lineHeight(percentFont()), lineHeight(bytesFont()), lineHeight(remainingFont())});
}
}  // namespace

// ---- CompactDownloadRow ------------------------------------------------------------------

CompactDownloadRow::CompactDownloadRow(model::DownloadItemPtr download, QWidget* parent)
    : QWidget(parent), download_(std::move(download)) {
  // The height is fixed at the hint and the width stretches, so the layout gives every row the
  // same height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
  updateDisplaySpeed();
}

QSize CompactDownloadRow::sizeHint() const {
  // For example, with a top line of 14 and a detail line of 12 this is 8 + 14 + 6 + 4 + 6 + 12 + 8
  // = 58.
  const int height = kRowPadding + topLineHeight() + kRowSpacing + kBarHeight + kRowSpacing + detailLineHeight() +
                     kRowPadding;
  // The row spans the popover width minus the list padding on both sides.
  return {mb::kPopoverWidth - 2 * kListPadding, height};
}

void CompactDownloadRow::updateDisplaySpeed() {
  // A null download or a speed that is not positive shows as 0.
  displaySpeed_ = download_ && download_->instantSpeed() > 0 ? download_->instantSpeed() : 0.0;
}

QString CompactDownloadRow::shownState() const {
  if (!download_) return {};
  const auto& d = *download_;
  // Joins every value that `paintEvent` draws into one string; `tick` compares it with the last
  // painted one, so a row repaints only when something visible has changed.
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
      .arg(d.fileName())
      .arg(static_cast<int>(d.status()))
      .arg(displaySpeed_)
      .arg(d.progress())
      .arg(d.downloadedSize())
      .arg(d.fileSize())
      .arg(d.remainingTime())
      .arg(static_cast<int>(d.fileType()));
}

void CompactDownloadRow::tick() {
  // The speed is resampled only while downloading, which is also the only time it is drawn.
  if (download_ && download_->status() == Status::downloading) updateDisplaySpeed();
  if (shownState() != painted_) update();
}

void CompactDownloadRow::paintEvent(QPaintEvent*) {
  if (!download_) return;
  const auto& d = *download_;
  // Recorded before drawing, so the next `tick` compares against exactly the state this paint
  // shows.
  painted_ = shownState();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool downloading = d.status() == Status::downloading;
  const qreal left = kRowPadding;
  const qreal right = width() - kRowPadding;

  // Top line: type symbol, name, and while downloading the arrow and the live speed.
  const qreal top = kRowPadding;
  const qreal lineH = topLineHeight();
  const int typeSide = kit::symbolSide(11);
  kit::drawSymbol(painter, card::typeSymbol(d.fileType()), QRectF(left, top + (lineH - typeSide) / 2, typeSide, typeSide),
                  card::typeColor(d.fileType()));
  qreal nameRight = right;
  if (downloading) {
    // The speed sits in a fixed 70-pixel frame at the right edge, the arrow 3 pixels left of it,
    // and the name stops 4 pixels before the arrow.
    const qreal speedLeft = right - kSpeedFrame;
    drawLine(painter, QRectF(speedLeft, top, kSpeedFrame, lineH), mb::rowSpeedText(displaySpeed_), rowSpeedFont(),
             Qt::white);
    const int arrowSide = kit::symbolSide(8);
    const qreal arrowLeft = speedLeft - 3 - arrowSide;
    kit::drawSymbol(painter, QStringLiteral("arrow.down"),
                    QRectF(arrowLeft, top + (lineH - arrowSide) / 2, arrowSide, arrowSide), Qt::white);
    nameRight = arrowLeft - 4;
  }
  const qreal nameLeft = left + typeSide + 4;
  // Clamped at 0 so that a very narrow row yields an empty rect rather than a negative width.
  drawLine(painter, QRectF(nameLeft, top, std::max<qreal>(0, nameRight - nameLeft), lineH), d.fileName(), nameFont(),
           SystemColor::primary());

  // The progress bar.
  const qreal barTop = top + lineH + kRowSpacing;
  if (downloading) {
    const QRectF track(left, barTop, right - left, kBarHeight);
    painter.fillPath(kit::roundedRect(track, 3), withOpacity(SystemColor::gray(), 0.2));
    // A NaN or infinite progress counts as 0, and anything else is clamped to [0, 1]; e.g. 0.37
    // fills 37% of the track's width.
    const double fraction = std::isfinite(d.progress()) ? std::clamp(d.progress(), 0.0, 1.0) : 0.0;
    if (fraction > 0) {
      const QRectF bar(left, barTop, track.width() * fraction, kBarHeight);
      // The gradient spans the whole track, not just the bar, so a short bar shows only the start
      // of the fade.
      QLinearGradient fill(track.topLeft(), track.topRight());
      fill.setColorAt(0, SystemColor::blue());
      fill.setColorAt(1, withOpacity(SystemColor::blue(), 0.8));
      painter.fillPath(kit::roundedRect(bar, 3), fill);
    }
  }

  // Detail line: percentage, bullet, byte counts, and the remaining time at the trailing edge.
  const QRectF detail(left, barTop + kBarHeight + kRowSpacing, right - left, detailLineHeight());
  qreal x = detail.left();
  if (downloading) {
    const QString percent = mb::percentText(d.progress());
    // One extra pixel keeps rounding from eliding text that was measured to fit exactly.
    drawLine(painter, QRectF(x, detail.top(), textWidth(percent, percentFont()) + 1, detail.height()), percent,
             percentFont(), SystemColor::blue());
    x += textWidth(percent, percentFont()) + 8;
  }
  const QString bullet = QStringLiteral("•");
  drawLine(painter, QRectF(x, detail.top(), textWidth(bullet, bulletFont()) + 1, detail.height()), bullet, bulletFont(),
           SystemColor::secondary());
  x += textWidth(bullet, bulletFont()) + 8;
  qreal bytesRight = detail.right();
  // When shown, the remaining time is right-aligned with the clock 2 pixels before it, and the
  // byte counts end 8 pixels before the clock.
  if (mb::showsRemainingTime(d.remainingTime())) {
    const qreal remainingWidth = textWidth(d.remainingTime(), remainingFont()) + 1;
    const qreal remainingLeft = detail.right() - remainingWidth;
    drawLine(painter, QRectF(remainingLeft, detail.top(), remainingWidth, detail.height()), d.remainingTime(),
             remainingFont(), SystemColor::orange());
    const int clockSide = kit::symbolSide(8);
    const qreal clockLeft = remainingLeft - 2 - clockSide;
    kit::drawSymbol(painter, QStringLiteral("clock"),
                    QRectF(clockLeft, detail.top() + (detail.height() - clockSide) / 2, clockSide, clockSide),
                    SystemColor::orange());
    bytesRight = clockLeft - 8;
  }
  // The byte counts take whatever is left between the bullet and the trailing items, clamped at
  // zero width.
  drawLine(painter, QRectF(x, detail.top(), std::max<qreal>(0, bytesRight - x), detail.height()),
           mb::byteCounts(d.downloadedSize(), d.fileSize()), bytesFont(), SystemColor::secondary());
}

// ---- MenuBarPopover ----------------------------------------------------------------------

MenuBarPopover::MenuBarPopover(manager::DownloadManagerViewModel& viewModel, std::function<void()> onClose,
                               QWidget* transientParent)
    : QWidget(transientParent, Qt::Popup), viewModel_(viewModel), onClose_(std::move(onClose)) {
  setWindowTitle(QStringLiteral("Dravolin Downloads"));
  // This is allowed because `paintEvent` fills the whole rect before drawing anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The one control: a plain close button, the symbol "xmark.circle.fill" in the secondary colour.
  ButtonLook closeLook;
  closeLook.text = SystemColor::secondary();
  closeLook.font = kit::systemFont(14);
  closeLook.symbol = QStringLiteral("xmark.circle.fill");
  closeLook.symbolPoints = 14;
  closeLook.padding = QMargins();
  auto* close = new PaintedButton(QString(), closeLook, this);
  // The button takes no keyboard focus, so it is reached only by clicking.
  close->setFocusPolicy(Qt::NoFocus);
  close->setToolTip(QStringLiteral("Close"));
  close->setAccessibleName(QStringLiteral("Close"));
  // There is no layout; `resizeEvent` places the button by hand, so it needs its own size first.
  close->resize(close->sizeHint());
  closeButton_ = close;
  connect(closeButton_, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  // The timer is started in `showEvent` and stopped in `hideEvent`, so it runs only while the
  // popover is visible.
  refreshTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  refreshTimer_->onTimeout = [this] { refresh(); };
  // Building here gives the popover its size and rows before it is first shown.
  build();
}

MenuBarPopover::~MenuBarPopover() = default;

bool MenuBarPopover::isRefreshing() const { return refreshTimer_->isActive(); }

QString MenuBarPopover::footerText() const {
  // Empty when nothing runs; the footer then draws no text and no dot.
  return runningCount_ > 0 ? QStringLiteral("%1 Active").arg(runningCount_) : QString();
}

QString MenuBarPopover::headerSpeedText() const { return mb::formatMenuBarSpeed(totalSpeed_); }

QString MenuBarPopover::headerPercentText() const { return mb::percentText(averageProgress_); }

int MenuBarPopover::headerHeight() const {
  int stack = lineHeight(titleFont());
  // The value line and its 2-pixel gap appear only while downloads are running.
  if (runningCount_ > 0) stack += 2 + lineHeight(headerValueFont());
  // At least as tall as the 16-point app icon and the 14-point close symbol, plus padding above
  // and below.
  return kHeaderPaddingV + std::max({stack, kit::symbolSide(16), kit::symbolSide(14)}) + kHeaderPaddingV;
}

int MenuBarPopover::footerHeight() const {
  // With nothing running the footer is only its padding (20 pixels); otherwise it also holds a
  // line at least 6 pixels tall for the dot.
  if (runningCount_ == 0) return 2 * kFooterPadding;
  return 2 * kFooterPadding + std::max(6, lineHeight(footerFont()));
}

void MenuBarPopover::build() {
  const mb::PopoverSummary summary = mb::popoverSummary(viewModel_.downloads());
  runningCount_ = static_cast<int>(summary.running.size());
  totalSpeed_ = summary.totalSpeed;
  averageProgress_ = summary.averageProgress;
  shownIds_.clear();

  // Deleting the scroll area also deletes the list and its rows, so `rows_` is cleared before it
  // can hold dangling pointers.
  delete scroll_;
  scroll_ = nullptr;
  rows_.clear();
  if (runningCount_ > 0) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    layout->setSpacing(kListSpacing);
    // At most `mb::kPopoverRows` rows are built, but `runningCount_` still counts every running
    // download.
    const size_t shown = std::min<size_t>(summary.running.size(), mb::kPopoverRows);
    for (size_t i = 0; i < shown; ++i) {
      auto* row = new CompactDownloadRow(summary.running[i], list);
      layout->addWidget(row);
      rows_.append(row);
      shownIds_.append(summary.running[i]->id());
    }
    // The stretch keeps the rows packed at the top when they do not fill the area.
    layout->addStretch(1);
    scroll_->setWidget(list);
    scroll_->show();
  }
  const QSize size = mb::popoverSize(runningCount_);
  // Compared before `setFixedSize`, so `resized` is emitted only on a real change of size.
  const bool changed = size != this->size();
  setFixedSize(size);
  // Called directly because no resize event arrives when the size is unchanged, and the header
  // height may still have changed.
  resizeEvent(nullptr);
  update();
  if (changed) emit resized();
}

void MenuBarPopover::refresh() {
  const mb::PopoverSummary summary = mb::popoverSummary(viewModel_.downloads());
  QList<QUuid> ids;
  // These are the same ids, in the same order, that `build` would list.
  for (size_t i = 0; i < std::min<size_t>(summary.running.size(), mb::kPopoverRows); ++i) {
    ids.append(summary.running[i]->id());
  }
  const int count = static_cast<int>(summary.running.size());
  // A rebuild is needed when the listed downloads or their order change, or when the popover
  // switches between empty and non-empty, since the scroll area exists only in the non-empty case.
  if (ids != shownIds_ || (count > 0) != (runningCount_ > 0)) {
    build();
    return;
  }
  // Compares the formatted texts, so a change too small to alter the shown speed or percentage
  // causes no repaint.
  if (count != runningCount_ || mb::formatMenuBarSpeed(summary.totalSpeed) != headerSpeedText() ||
      mb::percentText(summary.averageProgress) != headerPercentText()) {
    runningCount_ = count;
    totalSpeed_ = summary.totalSpeed;
    averageProgress_ = summary.averageProgress;
    update();
  }
  // Each row checks its own shown state and repaints only if that state changed.
  for (CompactDownloadRow* row : rows_) row->tick();
}

void MenuBarPopover::resizeEvent(QResizeEvent*) {
  const int header = headerHeight();
  // The close button is right-aligned inside the header padding and centred vertically in the
  // header.
  closeButton_->move(width() - kHeaderPaddingH - closeButton_->width(), (header - closeButton_->height()) / 2);
  // The list fills the space from just below the 1-pixel divider down to the footer, and never
  // gets a negative height.
  if (scroll_) scroll_->setGeometry(0, header + 1, width(), std::max(0, height() - header - 1 - footerHeight()));
}

void MenuBarPopover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer starts only after the base show handling has run.
  refreshTimer_->start(kRefreshMs);
}

void MenuBarPopover::hideEvent(QHideEvent* event) {
  refreshTimer_->stop();
  QWidget::hideEvent(event);
  // `closed` is emitted on every hide, whether it came from the close button's callback or from
  // the popup being dismissed.
  emit closed();
}

void MenuBarPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The whole rect is filled first, as the opaque-paint attribute set in the constructor requires.
  painter.fillRect(rect(), surface());

  // Header.
  const int header = headerHeight();
  const QRectF headerRect(0, 0, width(), header);
  QLinearGradient headerFill(headerRect.topLeft(), headerRect.bottomLeft());
  headerFill.setColorAt(0, controlBackground());
  headerFill.setColorAt(1, withOpacity(controlBackground(), 0.8));
  painter.fillRect(headerRect, headerFill);
  const int iconSide = kit::symbolSide(16);
  kit::drawSymbol(painter, QStringLiteral("arrow.down.circle.fill"),
                  QRectF(kHeaderPaddingH, (header - iconSide) / 2.0, iconSide, iconSide), SystemColor::blue());
  const qreal textLeft = kHeaderPaddingH + iconSide + 8;
  const int titleH = lineHeight(titleFont());
  const int valueH = runningCount_ > 0 ? lineHeight(headerValueFont()) : 0;
  // Centres the title, plus the value line when present, in the header; e.g. a header of 40 with
  // lines of 17 and 15 gives (40 − 34) / 2 = 3.
  const qreal stackTop = (header - (titleH + (valueH > 0 ? 2 + valueH : 0))) / 2.0;
  // The text stops 8 pixels before the close button, whose position `resizeEvent` has already set.
  const qreal textRight = closeButton_->x() - 8;
  drawLine(painter, QRectF(textLeft, stackTop, textRight - textLeft, titleH), QStringLiteral("Dravolin"), titleFont(),
           SystemColor::primary());
  if (runningCount_ > 0) {
    const qreal valueTop = stackTop + titleH + 2;
    // The speed keeps a fixed 70-pixel frame, so the bullet and percentage do not shift as the
    // speed text changes width.
    drawLine(painter, QRectF(textLeft, valueTop, kSpeedFrame, valueH), headerSpeedText(), headerValueFont(), Qt::white);
    qreal x = textLeft + kSpeedFrame + 6;
    const QString bullet = QStringLiteral("•");
    drawLine(painter, QRectF(x, valueTop, textWidth(bullet, headerValueFont()) + 1, valueH), bullet, headerValueFont(),
             SystemColor::secondary());
    x += textWidth(bullet, headerValueFont()) + 6;
    drawLine(painter, QRectF(x, valueTop, std::max<qreal>(0, textRight - x), valueH), headerPercentText(),
             headerValueFont(), SystemColor::blue());
  }

  // Divider.
  painter.fillRect(QRectF(0, header, width(), 1), withOpacity(SystemColor::blue(), 0.3));

  // Placeholder.
  const QRectF content(0, header + 1, width(), height() - header - 1 - footerHeight());
  if (runningCount_ == 0) {
    const int symbolSide = kit::symbolSide(28);
    const int textH = lineHeight(placeholderFont());
    // Centres the symbol, a 12-pixel gap and the text as one block inside the content area.
    const qreal top = content.top() + (content.height() - (symbolSide + 12 + textH)) / 2;
    kit::drawSymbol(painter, QStringLiteral("arrow.down.circle"),
                    QRectF(content.center().x() - symbolSide / 2.0, top, symbolSide, symbolSide),
                    withOpacity(SystemColor::blue(), 0.6));
    drawLine(painter, QRectF(content.left(), top + symbolSide + 12, content.width(), textH),
             QStringLiteral("No active downloads"), placeholderFont(), SystemColor::secondary(), Qt::AlignHCenter);
  }

  // Footer: a green dot and the count at the trailing edge.
  if (runningCount_ > 0) {
    const QString text = footerText();
    const qreal footerTop = height() - footerHeight() + kFooterPadding;
    const qreal lineH = footerHeight() - 2 * kFooterPadding;
    const qreal textW = textWidth(text, footerFont()) + 1;
    // The count is right-aligned at the footer padding, and the 6-pixel green dot sits 4 pixels to
    // its left.
    const qreal textLeftEdge = width() - kFooterPadding - textW;
    drawLine(painter, QRectF(textLeftEdge, footerTop, textW, lineH), text, footerFont(), SystemColor::secondary());
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColor::green());
    painter.drawEllipse(QRectF(textLeftEdge - 4 - 6, footerTop + (lineH - 6) / 2, 6, 6));
  }

  // A hairline around the window.
  painter.setPen(outline());
  painter.setBrush(Qt::NoBrush);
  // The half-pixel offsets put the 1-pixel outline on pixel centres, so it draws crisply inside
  // the window's edge.
  painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

}  // namespace ui
