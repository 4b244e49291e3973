/*
 * Builds the add-torrent sheet's widgets and keeps them in step with a TorrentFilesSheet that it
 * creates and parents to itself. Input goes one way into that state: table toggles, option clicks,
 * Cancel, the main button, Browse and Ctrl+Return each call a sheet method. The sheet's changed
 * signal then runs refresh, which rewrites every widget from the state, so no widget keeps a value
 * of its own. The constructor connects changed, calls appear and then refreshes once, so the first
 * picture comes from the state and not from widget defaults. PathField, Panel and Divider only
 * paint.
 */
#include "ui/torrent/TorrentSheetView.h"

#include "manager/DownloadManagerViewModel.h"
#include "platform/Paths.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScrollBars.h"
#include "ui/sources/AddControls.h"
#include "ui/torrent/TorrentSheetParts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace ui::torrent {

using Sheet = ::torrent::TorrentFilesSheet;

// The folder as a field that can be read but not edited: a folder symbol and the path.
class PathField : public QWidget {
 public:
  explicit PathField(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("savePathField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is the taller of the symbol and the font's line, rounded up, plus 8 above and 8
    // below. If the line is 16.2 high and taller than the symbol, the field is 17 + 16 = 33 high.
    setFixedHeight(int(std::ceil(std::max<qreal>(kit::symbolSide(14), QFontMetricsF(font()).height()))) + 16);
  }
  void setPath(const QString& path) {
    path_ = path;
    // The painted path may be shortened in the middle, so the tooltip carries the whole path. The
    // <qt> wrapper marks the tip as rich text, and the escaping keeps characters such as < and &
    // in the path literal.
    setToolTip(QStringLiteral("<qt>") + path.toHtmlEscaped() + QStringLiteral("</qt>"));
    update();
  }
  const QString& path() const { return path_; }
  // Hides QWidget::font rather than overriding it. Both the height in the constructor and the
  // painting use this 13-point font, whatever font the widget is given.
  QFont font() const { return kit::systemFont(13); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(kit::roundedRect(QRectF(rect()), 6), withOpacity(SystemColor::controlBackground(), 0.5));
    const qreal side = kit::symbolSide(14);
    // The folder symbol sits 12 from the left edge and is centred vertically.
    kit::drawSymbol(painter, QStringLiteral("folder"), QRectF(12, (height() - side) / 2, side, side),
                    SystemColor::secondary());
    // The text starts after the 12 margin, the symbol and an 8 gap. The rectangle below keeps
    // another 12 free on the right.
    const qreal x = 12 + side + 8;
    painter.setFont(font());
    // A field that cannot be edited: its text dimmed as a disabled field's is.
    painter.setPen(SystemColor::secondary());
    const QRectF text(x, 0, width() - 12 - x, height());
    // Middle elision keeps both the start and the end of a long path visible.
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(path_, Qt::ElideMiddle, text.width()));
  }

 private:
  QString path_;
};

namespace {

// A panel: a rounded fill behind a column.
class Panel : public QWidget {
 public:
  Panel(const QColor& fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(kit::roundedRect(QRectF(rect()), radius_), fill_);
  }

 private:
  QColor fill_;
  qreal radius_;
};

class Divider : public QWidget {
 public:
  // Fixed at one pixel high; the layout gives it the full width.
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), SystemColor::separator()); }
};

// The sheet card style with its padding removed, so the title, the dividers and the button row
// reach the card's edges. Inner spacing comes from each layout's margins instead.
kit::CardStyle sheetStyle() {
  kit::CardStyle style = kit::CardStyle::sheet();
  style.padding = QMargins();
  return style;
}

// A symbol and a label side by side, with a trailing stretch that keeps them at the left.
QWidget* heading(const QString& symbol, const QColor& color, const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(new kit::SymbolView(symbol, kit::symbolSide(14), color, row));
  layout->addWidget(kit::makeLabel(text, kit::systemFont(14, QFont::Medium), SystemColor::primary(), row));
  layout->addStretch(1);
  return row;
}

// Collects the sheet's four disk-space readings into one value, so the panel is set in a single
// call.
DiskSpaceFigures figuresOf(const Sheet& sheet) {
  return {sheet.availableDiskSpace(), sheet.totalDiskSpace(), sheet.diskSpacePercentage(), sheet.hasEnoughSpace()};
}

}  // namespace

TorrentSheetView::TorrentSheetView(manager::DownloadManagerViewModel& viewModel, Sheet::VolumeQuery volumeQuery,
                                   QWidget* parent)
    : kit::CardFrame(sheetStyle(), parent), sheet_(new Sheet(viewModel, std::move(volumeQuery), this)) {
  setObjectName(QStringLiteral("torrentSheet"));
  const QMargins room = shadowRoom();
  // The widget is larger than the 500 by 620 card by the shadow room on each side, so the card
  // keeps its size while its shadow has space. With room of 20 on every side, for example, the
  // widget would be 540 by 660.
  setFixedSize(kWidth + room.left() + room.right(), kHeight + room.top() + room.bottom());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* title = kit::makeLabel(tr("Add New Torrent"), kit::systemFont(17), SystemColor::primary(), this);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  title->setContentsMargins(0, 8, 0, 8);
  column->addWidget(title);
  column->addWidget(new Divider(this));

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("torrentSheetScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  kit::makeThinScrollBar(scroll_->verticalScrollBar());
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  // The content widget has no parent until the scroll area's setWidget takes it at the end of the
  // scrolling part.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* items = new QVBoxLayout(content);
  items->setContentsMargins(20, 20, 20, 20);
  items->setSpacing(16);

  infoCard_ = new TorrentInfoCard(content);
  items->addWidget(infoCard_);
  diskSpace_ = new DiskSpacePanel(content);
  items->addWidget(diskSpace_);
  filesTable_ = new TorrentFilesTable(content);
  // The table only asks for changes and does not alter its own checks. The sheet applies the
  // change, emits changed, and refresh sends the new files back to the table. Using sheet_ as the
  // context object cuts these connections if the sheet goes first.
  connect(filesTable_, &TorrentFilesTable::toggleRequested, sheet_, [this](const QUuid& id) { sheet_->toggleFile(id); });
  connect(filesTable_, &TorrentFilesTable::selectAllRequested, sheet_,
          [this](bool selected) { sheet_->setAllSelected(selected); });
  items->addWidget(filesTable_);

  // The folder and Browse.
  auto* location = new QWidget(content);
  auto* locationColumn = new QVBoxLayout(location);
  locationColumn->setContentsMargins(0, 0, 0, 0);
  locationColumn->setSpacing(10);
  locationColumn->addWidget(heading(QStringLiteral("folder.fill"), SystemColor::blue(), tr("Download Location"), location));
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(12);
  pathField_ = new PathField(location);
  folderRow->addWidget(pathField_, 1);
  browseButton_ = new kit::Button(tr("Browse..."), kit::Button::Role::secondary, location);
  browseButton_->setObjectName(QStringLiteral("browseButton"));
  browseButton_->setTextFont(kit::systemFont(13));
  browseButton_->setCornerRadius(6);
  browseButton_->setPadding(QMargins(10, 4, 10, 4));
  browseButton_->setFocusPolicy(Qt::NoFocus);
  connect(browseButton_, &QAbstractButton::clicked, this, &TorrentSheetView::browse);
  folderRow->addWidget(browseButton_);
  locationColumn->addLayout(folderRow);
  items->addWidget(location);

  // The two options.
  auto* options = new Panel(withOpacity(SystemColor::controlBackground(), 0.2), 8, content);
  auto* optionsColumn = new QVBoxLayout(options);
  optionsColumn->setContentsMargins(16, 16, 16, 16);
  optionsColumn->setSpacing(12);
  startOption_ = new CheckToggle(options);
  startOption_->setObjectName(QStringLiteral("startDownloadingOption"));
  startOption_->setLabel(QStringLiteral("play.fill"), SystemColor::green(), 12,
                         tr("Start downloading when torrent is added"), kit::systemFont(14), SystemColor::primary());
  // clicked carries the new checked state into the sheet. refresh then writes the state back with
  // setChecked, which does not emit clicked again, so the two never loop.
  connect(startOption_, &QAbstractButton::clicked, sheet_,
          [this](bool on) { sheet_->setStartDownloadingWhenAdded(on); });
  optionsColumn->addWidget(startOption_, 0, Qt::AlignLeft);
  dontShowOption_ = new CheckToggle(options);
  dontShowOption_->setObjectName(QStringLiteral("dontShowAgainOption"));
  dontShowOption_->setLabel(QStringLiteral("eye.slash"), SystemColor::secondary(), 12,
                            tr("Don't show this dialog next time I add a torrent"), kit::systemFont(13),
                            SystemColor::secondary());
  connect(dontShowOption_, &QAbstractButton::clicked, sheet_, [this](bool on) { sheet_->setDontShowDialogAgain(on); });
  optionsColumn->addWidget(dontShowOption_, 0, Qt::AlignLeft);
  items->addWidget(options);
  // The stretch keeps the sections at the top when they are shorter than the viewport.
  items->addStretch(1);
  scroll_->setWidget(content);
  // Stretch factor 1 gives the scroll area all the height that the title, the two dividers and the
  // button row leave over.
  column->addWidget(scroll_, 1);
  column->addWidget(new Divider(this));

  // The buttons.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(24, 16, 24, 16);
  buttons->setSpacing(12);
  // The refusal line takes the free width to the left of the buttons, and its text comes from
  // refresh.
  refusal_ = new WarningLine(this);
  refusal_->setObjectName(QStringLiteral("refusalLine"));
  buttons->addWidget(refusal_, 1);
  buttons->addStretch(0);
  cancelButton_ = new kit::Button(tr("Cancel"), kit::Button::Role::secondary, this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  cancelButton_->setTextFont(kit::systemFont(13));
  cancelButton_->setCornerRadius(6);
  cancelButton_->setPadding(QMargins(14, 6, 14, 6));
  cancelButton_->setCancel(true);
  // The buttons never take focus, so the keyboard stays on the scroll area. Keys that the scroll
  // area does not use pass up to this widget's keyPressEvent.
  cancelButton_->setFocusPolicy(Qt::NoFocus);
  connect(cancelButton_, &QAbstractButton::clicked, sheet_, [this] { sheet_->cancel(); });
  buttons->addWidget(cancelButton_);
  // Created without a label: refresh sets its text, symbol and enabled state from the sheet.
  mainButton_ = new kit::Button(QString(), kit::Button::Role::primary, this);
  mainButton_->setObjectName(QStringLiteral("mainButton"));
  mainButton_->setTextFont(kit::systemFont(13, QFont::Medium));
  mainButton_->setCornerRadius(6);
  mainButton_->setPadding(QMargins(14, 6, 14, 6));
  mainButton_->setFocusPolicy(Qt::NoFocus);
  connect(mainButton_, &QAbstractButton::clicked, sheet_, [this] { sheet_->pressMainButton(); });
  buttons->addWidget(mainButton_);
  column->addLayout(buttons);

  // The keyboard goes to the sheet (through the overlay's focus proxy) so that its keys are its own.
  setFocusPolicy(Qt::StrongFocus);
  scroll_->setFocusPolicy(Qt::StrongFocus);
  // Focusing the sheet focuses the scroll area, which receives the keys first.
  setFocusProxy(scroll_);

  // Ctrl+Return wherever the window's keyboard is (the overlay may hold it while the sheet comes in).
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(keys, this);
    // A window-wide context lets the shortcut fire wherever focus lies in the window, even before
    // the sheet itself holds focus. The loop covers both the main Return key and the keypad Enter
    // key.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, sheet_, [this] { sheet_->pressMainButton(); });
  }

  // changed is connected before appear, so any change made while appearing reaches refresh. The
  // explicit refresh afterwards still fills the widgets if appear emits nothing.
  connect(sheet_, &Sheet::changed, this, &TorrentSheetView::refresh);
  sheet_->appear();
  refresh();
}

void TorrentSheetView::refresh() {
  // Rewrites every part from the sheet, so calling it twice in a row changes nothing. It runs once
  // per changed signal.
  infoCard_->setInfo(sheet_->displayedInfo());
  diskSpace_->setFigures(figuresOf(*sheet_));
  filesTable_->setFiles(sheet_->files(), sheet_->selectedCount(), sheet_->selectedSize(), sheet_->totalSize(),
                        sheet_->isComplete());
  pathField_->setPath(sheet_->savePath());
  startOption_->setChecked(sheet_->startDownloadingWhenAdded());
  dontShowOption_->setChecked(sheet_->dontShowDialogAgain());
  // The main button's state is read once, so its label, symbol and enabled flag all come from the
  // same reading.
  const Sheet::MainButton button = sheet_->mainButton();
  mainButton_->setText(button.label);
  mainButton_->setSymbol(button.symbol);
  mainButton_->setEnabled(button.enabled);
  // When there is no refusal the line is set to an empty string.
  refusal_->setText(sheet_->refusal().value_or(QString()));
}

void TorrentSheetView::browse() {
  // The chooser does not block, so the view may be destroyed before a folder comes back. The
  // guarded pointer makes the callback do nothing in that case. A chosen folder goes to the sheet,
  // whose changed signal then updates the path field through refresh.
  QPointer<TorrentSheetView> self(this);
  // The chooser opens at the current save path, with a leading ~ expanded to the home folder.
  chooseFolder(this, platform::Paths::expandTilde(sheet_->savePath()), [self](const QString& folder) {
    if (self) self->sheet_->setSavePath(folder);
  });
}

void TorrentSheetView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Ctrl+Return is the sheet's shortcut; a plain Return does nothing here.
      event->accept();
      return;
    case Qt::Key_Escape:
      // Esc, and Ctrl+Esc where the desktop lets it through.
      sheet_->cancel();
      event->accept();
      return;
    default:
      // Every other key gets the card frame's handling.
      kit::CardFrame::keyPressEvent(event);
  }
}

}  // namespace ui::torrent
