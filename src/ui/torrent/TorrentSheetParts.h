#pragma once

#include "manager/DownloadManagerViewModel.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace ui::torrent {

using TorrentFile = manager::DownloadManagerViewModel::TorrentFile;
using TorrentInfo = manager::DownloadManagerViewModel::TorrentInfo;

// How a file of a torrent is shown by its name's extension: a symbol, a colour and a description.
struct FileTypeLook {
  QString symbol;
  QColor color;
  QString description;
};
FileTypeLook fileTypeLook(const QString& name);

// A file's share of the torrent's total, in whole percent (truncated; 0 for a total below 1).
int sharePercent(qint64 size, qint64 total);

// A check box: "checkmark.square.fill" in the accent colour when on, "square" in the secondary
// colour when off, followed by an optional label (a symbol and a text). Only a click on the box
// flips it.
class CheckToggle : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CheckToggle(QWidget* parent = nullptr);

  // The label after the box.
  void setLabel(const QString& symbol, const QColor& symbolColor, qreal symbolPoints, const QString& text,
                const QFont& font, const QColor& textColor);
  // The box's size as a factor of its natural size.
  void setBoxScale(qreal scale);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRectF boxRect() const;

  qreal boxScale_ = 1.0;
  QString symbol_;
  QColor symbolColor_;
  qreal symbolPoints_ = 0;
  QString text_;
  QFont font_;
  QColor textColor_;
};

// The torrent's summary: its icon (with a ring while the swarm answers), name, file count and
// size, the peers and seeds and the swarm's health.
class TorrentInfoCard : public QWidget {
  Q_OBJECT
 public:
  explicit TorrentInfoCard(QWidget* parent = nullptr);

  void setInfo(const TorrentInfo& info);
  const TorrentInfo& info() const { return info_; }
  bool showsRing() const { return info_.peersCount > 0 || info_.seedsCount > 0; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF nameRect(qreal width) const;

  TorrentInfo info_;
};

// The free space of the folder's volume: figures, the used share as a bar, and a warning when the
// selected files do not fit. Missing figures read "Unknown".
struct DiskSpaceFigures {
  std::optional<qint64> available;
  std::optional<qint64> total;
  double percentage = 0;  // the free share in percent
  bool hasEnoughSpace = true;
};
class DiskSpacePanel : public QWidget {
  Q_OBJECT
 public:
  explicit DiskSpacePanel(QWidget* parent = nullptr);

  void setFigures(const DiskSpaceFigures& figures);
  const DiskSpaceFigures& figures() const { return figures_; }
  QString figuresText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DiskSpaceFigures figures_;
};

// One line of warning in the sheet's style (an orange triangle and orange text, cut at its end
// when it does not fit); hidden while its text is empty.
class WarningLine : public QWidget {
  Q_OBJECT
 public:
  explicit WarningLine(QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

class TorrentFileRow;

// The file table: a header with the all-files box, a scrolling list of rows with their boxes,
// and a footer with the selection's count and size and "Select All" / "Select None".
class TorrentFilesTable : public QWidget {
  Q_OBJECT
 public:
  explicit TorrentFilesTable(QWidget* parent = nullptr);

  void setFiles(const std::vector<TorrentFile>& files, qint64 selectedCount, qint64 selectedSize, qint64 totalSize,
                bool isComplete);

  CheckToggle* headerBox() const { return headerBox_; }
  QList<TorrentFileRow*> rows() const { return rows_; }
  QAbstractButton* selectAllButton() const { return selectAll_; }
  QAbstractButton* selectNoneButton() const { return selectNone_; }
  QString footerText() const;

 signals:
  void toggleRequested(const QUuid& id);
  void selectAllRequested(bool selected);

 private:
  class Header;
  class Footer;

  Header* header_ = nullptr;
  CheckToggle* headerBox_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  Footer* footer_ = nullptr;
  QAbstractButton* selectAll_ = nullptr;
  QAbstractButton* selectNone_ = nullptr;
  QList<TorrentFileRow*> rows_;
  std::vector<QUuid> ids_;
};

// One file of the table: its box, type icon, name, type, path, number, size and share.
class TorrentFileRow : public QWidget {
  Q_OBJECT
 public:
  TorrentFileRow(int position, QWidget* parent = nullptr);

  void setFile(const TorrentFile& file, qint64 totalSize, bool isComplete, bool last);
  const TorrentFile& file() const { return file_; }
  CheckToggle* box() const { return box_; }
  int share() const;

  QSize sizeHint() const override { return QSize(400, 48); }

 signals:
  void toggleRequested(const QUuid& id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int position_;
  TorrentFile file_;
  qint64 totalSize_ = 0;
  bool last_ = false;
  CheckToggle* box_;
};

}  // namespace ui::torrent
