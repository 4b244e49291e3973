#include "ui/main/DownloadsListView.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"

#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

namespace ui {

EmptyDownloadsView::EmptyDownloadsView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("emptyDownloads"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmptyDownloadsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QString title = tr("No downloads");
  const QString hint = tr("Click '+' to add a download or drag files here");
  const QFont titleFont = kit::systemFont(16, QFont::Medium);
  const QFont hintFont = kit::systemFont(12);
  const int symbol = kit::symbolSide(48);
  const int titleHeight = QFontMetrics(titleFont).height();
  const int hintHeight = QFontMetrics(hintFont).height();
  constexpr int kSpacing = 12;
  const int total = symbol + kSpacing + titleHeight + kSpacing + hintHeight;
  qreal y = (height() - total) / 2.0;
  const QColor secondary = SystemColor::secondary();
  kit::drawSymbol(painter, QStringLiteral("arrow.down.circle"), QRectF((width() - symbol) / 2.0, y, symbol, symbol),
                  withOpacity(secondary, 0.8));
  y += symbol + kSpacing;
  painter.setPen(secondary);
  painter.setFont(titleFont);
  painter.drawText(QRectF(0, y, width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, title);
  y += titleHeight + kSpacing;
  painter.setPen(withOpacity(secondary, 0.8));
  painter.setFont(hintFont);
  painter.drawText(QRectF(0, y, width(), hintHeight), Qt::AlignHCenter | Qt::AlignVCenter, hint);
}

DownloadsListView::DownloadsListView(manager::DownloadManagerViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  setObjectName(QStringLiteral("downloadsList"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  empty_ = new EmptyDownloadsView(this);
  cards_ = new QWidget(this);
  cards_->setObjectName(QStringLiteral("cardsPlace"));
  stack_->addWidget(empty_);
  stack_->addWidget(cards_);
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &DownloadsListView::scheduleRefresh);
  refresh();
}

bool DownloadsListView::showsPlaceholder() const { return stack_->currentWidget() == empty_; }

void DownloadsListView::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    refreshQueued_ = false;
    refresh();
  });
}

void DownloadsListView::refresh() {
  const bool none = viewModel_.filteredDownloads().empty();
  stack_->setCurrentWidget(none ? static_cast<QWidget*>(empty_) : cards_);
}

}  // namespace ui
