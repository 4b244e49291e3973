/*
 * Builds the download list area as a stack of two pages, the empty placeholder and the card list,
 * both over a filter model made from the view model and the list model. Row changes of the filter
 * model queue one deferred check that picks the page. Speed, progress and after-launch
 * notifications refresh either one download's row or every row of the list model.
 */
#include "ui/main/DownloadsListView.h"

#include "manager/DownloadFilterModel.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/main/DownloadCardList.h"

#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

namespace ui {

// Mouse events pass through to whatever lies beneath the placeholder.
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
  // The symbol, title and hint are centred as one block; with a 48-pixel symbol, a title 20 high
  // and a hint 15 high, total is 107, and a view 300 high starts drawing at y = 96.5.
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

DownloadsListView::DownloadsListView(manager::DownloadManagerViewModel& viewModel,
                                     manager::DownloadListModel& listModel, const app::AppServices& services,
                                     QWidget* parent)
    : QWidget(parent),
      listModel_(listModel),
      filterModel_(std::make_unique<manager::DownloadFilterModel>(viewModel, listModel)) {
  setObjectName(QStringLiteral("downloadsList"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  empty_ = new EmptyDownloadsView(this);
  cards_ = new DownloadCardList(viewModel, *filterModel_, services, this);
  stack_->addWidget(empty_);
  stack_->addWidget(cards_);

  // Coalesces the filter model's signals: any number of them in one pass of the event loop cost
  // one choosePlaceholder(), which then reads the row count after the change has finished.
  auto check = [this] {
    if (placeholderCheckQueued_) return;
    placeholderCheckQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      placeholderCheckQueued_ = false;
      choosePlaceholder();
    });
  };
  connect(filterModel_.get(), &QAbstractItemModel::rowsInserted, this, check);
  connect(filterModel_.get(), &QAbstractItemModel::rowsRemoved, this, check);
  connect(filterModel_.get(), &QAbstractItemModel::modelReset, this, check);
  connect(filterModel_.get(), &QAbstractItemModel::layoutChanged, this, check);

  auto& center = platform::NotificationCenter::defaultCenter();
  // The same observer serves all three names.
  for (const char* name : {model::kDownloadSpeedUpdated, model::kDownloadProgressUpdated, model::kRefreshUIAfterLaunch}) {
    center.addObserver(this, QString::fromLatin1(name),
                       [this](const platform::Notification& n) { requestRefresh(n.userInfo); });
  }
  // No signal fires for rows present at construction, so the first page is chosen here.
  choosePlaceholder();
}

// The observers go first so no notification reaches a half-destroyed view; filterModel_ is
// destroyed with the members, before QWidget deletes its children, so the cards are deleted by
// hand first.
DownloadsListView::~DownloadsListView() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // The cards go before the filter model they show.
  delete cards_;
}

bool DownloadsListView::showsPlaceholder() const { return stack_->currentWidget() == empty_; }

void DownloadsListView::choosePlaceholder() {
  // Zero rows that pass the filter means the placeholder page.
  const bool none = filterModel_->rowCount() == 0;
  stack_->setCurrentWidget(none ? static_cast<QWidget*>(empty_) : cards_);
}

void DownloadsListView::requestRefresh(const QVariantMap& userInfo) {
  const QVariant id = userInfo.value(QStringLiteral("downloadId"));
  // A missing key, a value that is not a QUuid, or a download no longer in the list model all fall
  // back to refreshing every row.
  if (id.canConvert<QUuid>() && listModel_.rowOf(id.value<QUuid>()) >= 0) {
    listModel_.refresh(id.value<QUuid>());
  } else {
    listModel_.refreshAll();
  }
}

}  // namespace ui
