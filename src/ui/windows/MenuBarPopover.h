#pragma once

#include "model/DownloadItem.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;

namespace manager {
class DownloadManagerViewModel;
}
namespace platform {
class Timer;
}

namespace ui {

// One running download in the popover: its type symbol, name and live speed, a thin progress
// bar, then the percentage, the byte counts and the remaining time. Painted; it reads its record
// each time it draws.
class CompactDownloadRow : public QWidget {
  Q_OBJECT
 public:
  explicit CompactDownloadRow(model::DownloadItemPtr download, QWidget* parent = nullptr);

  const model::DownloadItemPtr& download() const { return download_; }
  double displaySpeed() const { return displaySpeed_; }
  // The speed the row shows becomes the record's speed (0 when it has none).
  void updateDisplaySpeed();
  // One tick of the live refresh: a running record's speed is taken again; the row repaints
  // when anything it shows has changed.
  void tick();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString shownState() const;

  model::DownloadItemPtr download_;
  double displaySpeed_ = 0;
  QString painted_;
};

// The glance at the running downloads that the tray item opens: a window of its own that closes
// on a click outside it ("Dravolin Downloads", 280 by 200 while nothing runs, 280 by 300
// otherwise). Built fresh at each opening. Under it: a header with the name, the total speed and
// the mean progress and the close button; up to five rows of the first running downloads, or a
// placeholder; a footer with the number of running downloads. While shown, the rows' speeds are
// refreshed every 0.05 s; nothing runs while it is hidden.
class MenuBarPopover : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 50;

  // `transientParent` (may be null) is the window it belongs to, where the platform wants one.
  MenuBarPopover(manager::DownloadManagerViewModel& viewModel, std::function<void()> onClose,
                 QWidget* transientParent = nullptr);
  ~MenuBarPopover() override;

  int rowCount() const { return static_cast<int>(rows_.size()); }
  const QList<CompactDownloadRow*>& rows() const { return rows_; }
  bool showsPlaceholder() const { return runningCount_ == 0; }
  // "7 Active"; empty while nothing runs.
  QString footerText() const;
  QString headerSpeedText() const;
  QString headerPercentText() const;
  QAbstractButton& closeButton() const { return *closeButton_; }
  bool isRefreshing() const;

 signals:
  // It was hidden (closed by a click outside, its button or the tray item).
  void closed();
  // The number of running downloads changed its size.
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void refresh();
  int headerHeight() const;
  int footerHeight() const;

  manager::DownloadManagerViewModel& viewModel_;
  std::function<void()> onClose_;
  QAbstractButton* closeButton_;
  QScrollArea* scroll_ = nullptr;
  QList<CompactDownloadRow*> rows_;
  QList<QUuid> shownIds_;
  int runningCount_ = 0;
  double totalSpeed_ = 0;
  double averageProgress_ = 0;
  std::unique_ptr<platform::Timer> refreshTimer_;
};

}  // namespace ui
