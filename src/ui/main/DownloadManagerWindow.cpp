/*
 * Builds the main download window out of three full-size layers: a gradient glass at 0.3 opacity,
 * a frosted panel surface, and a content column. The column stacks a toolbar place, a divider and
 * a row made of the sidebar, a separator and the downloads list. The list is wrapped in a drop
 * target that hands dropped URLs to the view model. Each sheet is registered as an overlay whose
 * visibility follows a boolean flag of the view model, and closing a sheet clears that flag. The
 * three layers are not in a layout, so resizeEvent sizes them by hand.
 */
#include "ui/main/DownloadManagerWindow.h"

#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Painting.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/LiquidGlassView.h"
#include "ui/main/SheetPlaces.h"
#include "ui/main/SidebarView.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <vector>

namespace ui {
namespace {

constexpr qreal kPanelRadius = 16;
constexpr int kSheetZ = 10;  // sheets lie above everything the root view lays over the window
constexpr int kAboutZ = 15;  // the sidebar's About sheet, above the window's own sheets

// The frosted panel: the material over the gradient, outlined by a light catching its top-leading edge.
class PanelSurface : public QWidget {
 public:
  // The surface only paints. Pointer events pass to whatever lies beneath it.
  explicit PanelSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    // The fill is drawn through fill_, which is given the corner reach and a routine that paints
    // the rounded panel in the ultra-thin material at a given size.
    fill_.draw(painter, size(), kCornerReach, [](QPainter& p, QSize size) {
      p.setRenderHint(QPainter::Antialiasing);
      p.fillPath(kit::roundedRect(panelRect(size), kPanelRadius), Material::ultraThin());
    });
    // The rim's light runs along the diagonal: kept as four strips along the edges, drawn again
    // when the size changes.
    const qreal dpr = devicePixelRatioF();
    // The cached rim pictures are built again only when the size or the device pixel ratio changed
    // since the last build.
    if (rimSize_ != size() || rimDpr_ != dpr) makeRim(dpr);
    for (const RimStrip& strip : rim_) {
      // Only the strips the repaint touches are drawn.
      if (event->region().intersects(strip.at)) kit::drawInRows(painter, strip.at, strip.picture);
    }
  }

 private:
  struct RimStrip {
    QRect at;
    QPixmap picture;
  };

  // The rim is cut into edge strips because the outline lies entirely within kCornerReach of the
  // edges. For example, at 400×300 with a reach of 18 the strips are: top (0,0,400,18), bottom
  // (0,282,400,18), left (0,18,18,264) and right (382,18,18,264). The interior is never painted
  // for the rim.
  void makeRim(qreal dpr) {
    rimSize_ = size();
    rimDpr_ = dpr;
    rim_.clear();
    const int w = width();
    const int h = height();
    // If the panel is too small for four separate strips, a single picture covers the whole
    // widget.
    std::vector<QRect> strips{rect()};
    if (w > 2 * kCornerReach && h > 2 * kCornerReach) {
      strips = {QRect(0, 0, w, kCornerReach), QRect(0, h - kCornerReach, w, kCornerReach),
                QRect(0, kCornerReach, kCornerReach, h - 2 * kCornerReach), QRect(w - kCornerReach, kCornerReach, kCornerReach, h - 2 * kCornerReach)};
    }
    const QRectF r = panelRect(size());
    // The gradient spans the whole panel rectangle, so each strip picks up its own part of the
    // diagonal light.
    const QPen pen(QBrush(kit::diagonalGradient(r, {QColor(255, 255, 255, 128), QColor(255, 255, 255, 26),
                                                     QColor(255, 255, 255, 0)})),
                   1);
    const QPainterPath shape = kit::roundedRect(r, kPanelRadius);
    for (const QRect& at : strips) {
      QPixmap picture((QSizeF(at.size()) * dpr).toSize());
      picture.setDevicePixelRatio(dpr);
      picture.fill(Qt::transparent);
      {
        QPainter p(&picture);
        // The translation puts the strip's own top-left at the picture's origin, so the shared
        // outline path lands in the right place.
        p.translate(-at.topLeft());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.drawPath(shape);
      }
      rim_.push_back({at, std::move(picture)});
    }
  }

  // The half-point inset centres a one-point pen on whole pixels inside the widget.
  static QRectF panelRect(QSize size) { return QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5); }
  // How far the rounded corners reach into the panel: beyond it every row and every column of
  // the fill is like the next, and the rim runs straight along the edge.
  static constexpr int kCornerReach = static_cast<int>(kPanelRadius) + 2;
  std::vector<RimStrip> rim_;
  QSize rimSize_;
  qreal rimDpr_ = 0;
  kit::StretchedPicture fill_;
};

// A hairline under the toolbar: white at 0.1 behind a separator line.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 26));
    painter.fillRect(rect(), QColor(255, 255, 255, 26));
  }
};

// Between the sidebar and the list: a 4-point strip of white at 0.15, dark on its left edge and
// light on its right.
class Separator : public QWidget {
 public:
  explicit Separator(QWidget* parent) : QWidget(parent) {
    setFixedWidth(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    kit::fillInRows(painter, rect(), QColor(255, 255, 255, 38));
    // The left column is darkened and the right column is lightened over the base fill.
    kit::fillInRows(painter, QRect(0, 0, 1, height()), QColor(0, 0, 0, 26));
    kit::fillInRows(painter, QRect(width() - 1, 0, 1, height()), QColor(255, 255, 255, 26));
  }
};

// The accent outline over the list while an acceptable drag hovers over it.
class DropHighlight : public QWidget {
 public:
  // Transparent for the pointer, so the list under the highlight keeps its clicks and wheel
  // events.
  explicit DropHighlight(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(SystemColor::accent(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // The inset of 4 keeps the two-point stroke and its mitred corners well inside the widget.
    painter.drawPath(kit::roundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 16));
  }
};

bool offersLocalFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  // A null mime data object or one without URLs is refused. A single local file among any number
  // of URLs is enough.
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

// The list with its drop highlight. It takes drags that offer a file and hands the drop's items
// to the view model, whose answer is the drop's result.
class DropTarget : public QWidget {
 public:
  DropTarget(DownloadManagerWindow& window, QWidget* content) : QWidget(&window), window_(window) {
    setObjectName(QStringLiteral("dropTarget"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    highlight_ = new DropHighlight(this);
    highlight_->hide();
  }

  void setHighlighted(bool on) {
    highlight_->setGeometry(rect());
    // The geometry is set again here because the target may have been resized while the highlight
    // was hidden. raise() keeps it above the list.
    highlight_->setVisible(on);
    highlight_->raise();
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!offersLocalFile(event->mimeData())) {
      event->ignore();
      return;
    }
    event->acceptProposedAction();
    window_.setDropTargeted(true);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    // Each move is checked again. A move that offers no local file is left unaccepted.
    if (offersLocalFile(event->mimeData())) event->acceptProposedAction();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override { window_.setDropTargeted(false); }
  void dropEvent(QDropEvent* event) override {
    // The highlight is cleared before the view model handles the drop. All dropped URLs are passed
    // on, not only the local files.
    window_.setDropTargeted(false);
    if (window_.viewModel_.handleDrop(event->mimeData()->urls())) {
      event->acceptProposedAction();
    } else {
      event->ignore();
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    highlight_->setGeometry(rect());
  }

 private:
  DownloadManagerWindow& window_;
  DropHighlight* highlight_;
};

DownloadManagerWindow::DownloadManagerWindow(manager::DownloadManagerViewModel& viewModel,
                                             manager::DownloadListModel& listModel, const app::AppServices& services,
                                             kit::OverlayHost& overlays, bool isDropTargeted, double appTransparency,
                                             double appColorTint, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      services_(services),
      overlays_(overlays),
      isDropTargeted_(isDropTargeted),
      appTransparency_(appTransparency),
      appColorTint_(appColorTint) {
  setObjectName(QStringLiteral("downloadManagerWindow"));
  setAttribute(Qt::WA_TranslucentBackground);

  // Back to front: the gradient at 0.3, the frosted panel, the content.
  glass_ = new LiquidGlassView(services_.performance, this);
  glass_->setLayerOpacity(0.3);
  surface_ = new PanelSurface(this);

  column_ = new QWidget(this);
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  toolbarPlace_ = new QWidget(column_);
  toolbarPlace_->setObjectName(QStringLiteral("toolbarPlace"));
  toolbarPlace_->setFixedHeight(kToolbarHeight);
  (new QHBoxLayout(toolbarPlace_))->setContentsMargins(0, 0, 0, 0);
  column->addWidget(toolbarPlace_);

  auto* dividerRow = new QHBoxLayout;
  dividerRow->setContentsMargins(16, 0, 16, 0);
  dividerRow->addWidget(new Divider(column_));
  column->addLayout(dividerRow);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebarPlace_ = new QWidget(column_);
  sidebarPlace_->setObjectName(QStringLiteral("sidebarPlace"));
  sidebarPlace_->setFixedWidth(kSidebarWidth);
  (new QVBoxLayout(sidebarPlace_))->setContentsMargins(0, 0, 0, 0);
  sidebar_ = new SidebarView(viewModel_, listModel, services_, overlays_, kAboutZ, sidebarPlace_);
  sidebarPlace_->layout()->addWidget(sidebar_);
  row->addWidget(sidebarPlace_);
  row->addWidget(new Separator(column_));
  // The list is created without a parent. The drop target's layout takes it in, and the target
  // itself is then moved under the column before the row adds it.
  listView_ = new DownloadsListView(viewModel_, listModel, services_);
  dropTarget_ = new DropTarget(*this, listView_);
  dropTarget_->setParent(column_);
  row->addWidget(dropTarget_, 1);
  column->addLayout(row, 1);

  addSheets();
}

void DownloadManagerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Glass, surface and column are siblings created in that order, so they stack back to front.
  // Each one covers the whole window.
  glass_->setGeometry(rect());
  surface_->setGeometry(rect());
  column_->setGeometry(rect());
}

void DownloadManagerWindow::setDropTargeted(bool targeted) {
  // Repeated calls with the same value neither touch the highlight nor signal again.
  if (isDropTargeted_ == targeted) return;
  isDropTargeted_ = targeted;
  static_cast<DropTarget*>(dropTarget_)->setHighlighted(targeted);
  emit dropTargetedChanged(targeted);
}

void DownloadManagerWindow::pasteURLAndShowAddDownload() {
  // While the add-download sheet is already up, the clipboard is not read. An empty or
  // whitespace-only clipboard leaves the pending URL as it was and still opens the sheet.
  if (viewModel_.showAddDownload()) return;
  const QString text = QGuiApplication::clipboard()->text().trimmed();
  if (!text.isEmpty()) viewModel_.pendingURL.set(text);
  viewModel_.showAddDownload.set(true);
}

void DownloadManagerWindow::addSheets() {
  using Flag = manager::Published<bool> manager::DownloadManagerViewModel::*;
  using Builder = QWidget* (*)(const SheetContext&);
  struct Sheet {
    const char* name;
    Flag flag;
    Builder build;
  };
  // In the order they are attached; a later sheet lies above an earlier one.
  const Sheet sheets[] = {
      {"addDownloadSheet", &manager::DownloadManagerViewModel::showAddDownload, &makeAddDownloadSheet},
      {"torrentFilesSheet", &manager::DownloadManagerViewModel::showTorrentFiles, &makeTorrentFilesSheet},
      {"settingsSheet", &manager::DownloadManagerViewModel::showSettings, &makeSettingsSheet},
      {"safariExtensionWindow", &manager::DownloadManagerViewModel::showSafariExtensionWindow,
       &makeSafariExtensionWindow},
      {"qualitySelectionSheet", &manager::DownloadManagerViewModel::showQualitySelection, &makeQualitySelectionSheet},
  };
  // The sheets take z values 10 to 14 in table order, all below the About sheet at 15.
  int z = kSheetZ;
  for (const Sheet& sheet : sheets) {
    // The lambdas below keep references to this flag inside the view model, so the view model must
    // outlive the registered overlays.
    auto& flag = viewModel_.*sheet.flag;
    kit::Overlay entry;
    entry.name = QString::fromLatin1(sheet.name);
    entry.z = z++;
    entry.isShown = [&flag] { return flag(); };
    entry.makeContent = [this, &flag, build = sheet.build] {
      // Closing a sheet writes false into its flag.
      return build(SheetContext{viewModel_, services_, [&flag] { flag.set(false); }});
    };
    entry.backdrop = {QColor(0, 0, 0, 64)};
    const kit::OverlayTransition slide{0.97, 0.0, -12, kit::Timing::easeOut(0.25)};
    entry.enter = slide;
    // Exit uses the same 0.97, 0.0 and -12 as entry and differs only in its easing: it eases in
    // over 0.2 seconds instead of easing out over 0.25.
    entry.exit = {0.97, 0.0, -12, kit::Timing::easeIn(0.2)};
    overlays_.add(std::move(entry));
  }
}

}  // namespace ui
