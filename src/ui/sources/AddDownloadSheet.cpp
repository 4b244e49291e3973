/*
 * Collects a URL, category, save folder and connection count for a new download, then hands the
 * request to the quality listing when the URL mentions a video site and to the add-download flow
 * otherwise. The constructor lays out the header, URL row, category and folder options, a divider
 * and the bottom row, then seeds the category and the downloads folder. It takes the pending
 * request and refreshes the derived state. Each edit of the URL runs updateFromURL, which
 * recomputes the followed file name, category, header tile and Download button from the URL text.
 * fileName_, nameFollowsURL_, the header values and headersOrigin_ are shared by
 * loadPendingValues, updateFromURL and startDownload.
 */
#include "ui/sources/AddDownloadSheet.h"

#include "manager/DownloadManagerViewModel.h"
#include "model/SiteDomains.h"
#include "platform/Paths.h"
#include "sources/AddDownloadChoices.h"
#include "sources/AddDownloadFlow.h"
#include "sources/FileTypeDetection.h"
#include "sources/video/QualitySelectionFlow.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/sources/AddControls.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace ui {
namespace {

// Starts from the kit's sheet style and overrides only the corner radius (16) and the padding (24
// on every side).
kit::CardStyle sheetStyle() {
  kit::CardStyle style = kit::CardStyle::sheet();
  style.radius = 16;
  style.padding = QMargins(24, 24, 24, 24);
  return style;
}

// Captions use the secondary colour; the size defaults to 11 points, and the availability line and
// the Threads caption pass 10 and 12.
QLabel* caption(const QString& text, QWidget* parent, qreal size = 11) {
  return kit::makeLabel(text, kit::systemFont(size), SystemColor::secondary(), parent);
}

// The header's tile: the URL's symbol and, under it, the extension.
class HeaderTile : public QWidget {
 public:
  // The tile's paint arithmetic below assumes this fixed 40 by 40 size.
  explicit HeaderTile(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
  void show(const QString& symbol, const QString& badge) {
    symbol_ = symbol;
    badge_ = badge;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(kit::roundedRect(QRectF(rect()), 6), withOpacity(SystemColor::blue(), 0.2));
    const qreal badgeHeight = badge_.isEmpty() ? 0 : 10;
    // With a badge the 20-point symbol and the 10-point badge are centred as one block 2 points
    // apart: top = (40 - 20 - 12) / 2 = 4, so the symbol spans 4 to 24 and the badge 26 to 36.
    // Without a badge top = (40 - 20) / 2 = 10.
    const qreal top = (height() - 20 - (badgeHeight > 0 ? 2 + badgeHeight : 0)) / 2;
    kit::drawSymbol(painter, symbol_, QRectF((width() - 20) / 2.0, top, 20, 20), SystemColor::blue());
    if (badge_.isEmpty()) return;
    painter.setFont(kit::systemFont(8, QFont::Bold));
    painter.setPen(Qt::white);
    const QFontMetrics metrics(painter.font());
    // The extension is cut at the right to fit 38 pixels, leaving a 1-pixel inset on each side.
    painter.drawText(QRectF(1, top + 22, width() - 2, badgeHeight), Qt::AlignCenter,
                     metrics.elidedText(badge_, Qt::ElideRight, width() - 2));
  }

 private:
  QString symbol_;
  QString badge_;
};

// A hairline across the sheet.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  // White at alpha 26 of 255 gives a faint line over the dark card.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

QLineEdit* roundedField(const QString& placeholder, QWidget* parent) {
  auto* field = new RoundedLineEdit(parent);
  field->setPlaceholderText(placeholder);
  field->setFont(kit::systemFont(13));
  return field;
}

// Shared by Cancel and Download: a filled, 6-radius button with bold white 13-point text and its
// symbol after the text.
ButtonLook filledLook(const QColor& fill, const QString& symbol, qreal symbolPoints) {
  ButtonLook look;
  look.fill = fill;
  look.radius = 6;
  look.text = Qt::white;
  look.font = kit::systemFont(13, QFont::Bold);
  look.symbol = symbol;
  look.symbolPoints = symbolPoints;
  look.symbolAfterText = true;
  look.padding = QMargins(20, 10, 20, 10);
  return look;
}

}  // namespace

AddDownloadSheet::AddDownloadSheet(manager::DownloadManagerViewModel& viewModel, sources::AddDownloadFlow& flow,
                                   sources::QualitySelectionFlow& qualities, std::function<void()> dismiss,
                                   QWidget* parent)
    : kit::CardFrame(sheetStyle(), parent),
      viewModel_(viewModel),
      flow_(flow),
      qualities_(qualities),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("addDownloadSheet"));
  // The fixed width is kWidth plus the card's left and right shadow room.
  setFixedWidth(kWidth + shadowRoom().left() + shadowRoom().right());
  auto* column = new QVBoxLayout(this);
  column->setSpacing(20);

  // Header: the tile, the name, and (never invented) no size.
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* tile = new HeaderTile(this);
  // Kept as a plain widget pointer; updateFromURL casts it back to HeaderTile, so it must stay a
  // HeaderTile.
  tile_ = tile;
  header->addWidget(tile_);
  fileNameField_ = new QLineEdit(this);
  fileNameField_->setObjectName(QStringLiteral("fileNameField"));
  fileNameField_->setPlaceholderText(tr("File name"));
  fileNameField_->setFont(kit::systemFont(13, QFont::Bold));
  // The name field only displays fileName_: it is read-only and takes no focus, so Tab passes over
  // it.
  fileNameField_->setReadOnly(true);
  fileNameField_->setFocusPolicy(Qt::NoFocus);
  fileNameField_->setFrame(false);
  {
    // A transparent base lets the card's gradient show through the frameless field.
    QPalette p = fileNameField_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, SystemColor::primary());
    p.setColor(QPalette::PlaceholderText, SystemColor::tertiary());
    fileNameField_->setPalette(p);
  }
  header->addWidget(fileNameField_, 1);
  column->addLayout(header);

  // URL.
  auto* urlSection = new QVBoxLayout;
  urlSection->setSpacing(6);
  urlSection->addWidget(caption(tr("URL"), this));
  auto* urlRow = new QHBoxLayout;
  urlRow->setSpacing(6);
  urlField_ = roundedField(tr("https://example.com/files/archive.zip    Ctrl+V  Ctrl+A"), this);
  urlField_->setObjectName(QStringLiteral("urlField"));
  urlRow->addWidget(urlField_, 1);
  ButtonLook pasteLook;
  pasteLook.text = SystemColor::blue();
  pasteLook.font = kit::systemFont(12, QFont::Medium);
  pasteLook.symbol = QStringLiteral("doc.on.clipboard");
  pasteLook.symbolPoints = 14;
  pasteLook.spacing = 4;
  pasteLook.padding = QMargins(4, 4, 4, 4);
  auto* paste = new PaintedButton(tr("Paste"), pasteLook, this);
  paste->setObjectName(QStringLiteral("pasteButton"));
  paste->setToolTip(tr("Paste from Clipboard"));
  connect(paste, &QAbstractButton::clicked, this, &AddDownloadSheet::pasteURLFromClipboard);
  urlRow->addWidget(paste);
  urlSection->addLayout(urlRow);
  column->addLayout(urlSection);

  // Category and folder.
  auto* options = new QHBoxLayout;
  options->setSpacing(32);
  auto* categoryColumn = new QVBoxLayout;
  categoryColumn->setSpacing(6);
  categoryColumn->addWidget(caption(tr("Category"), this));
  categoryMenu_ = new MenuButton(MenuButton::Dress::field, this);
  categoryMenu_->setObjectName(QStringLiteral("categoryMenu"));
  categoryMenu_->setFixedWidth(140);
  connect(categoryMenu_, &QAbstractButton::clicked, this, &AddDownloadSheet::showCategoryMenu);
  categoryColumn->addWidget(categoryMenu_);
  categoryColumn->addStretch(1);
  options->addLayout(categoryColumn);

  auto* folderColumn = new QVBoxLayout;
  folderColumn->setSpacing(6);
  folderColumn->addWidget(caption(tr("Save To"), this));
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(6);
  savePathField_ = roundedField(tr("Save Path"), this);
  savePathField_->setObjectName(QStringLiteral("savePathField"));
  savePathField_->setMinimumWidth(200);
  folderRow->addWidget(savePathField_, 1);
  ButtonLook folderLook;
  folderLook.text = SystemColor::blue();
  folderLook.symbol = QStringLiteral("folder.fill");
  folderLook.symbolPoints = 14;
  folderLook.padding = QMargins(4, 4, 4, 4);
  auto* folder = new PaintedButton(QString(), folderLook, this);
  folder->setObjectName(QStringLiteral("folderButton"));
  folder->setToolTip(tr("Choose a folder"));
  connect(folder, &QAbstractButton::clicked, this, &AddDownloadSheet::chooseSaveFolder);
  folderRow->addWidget(folder);
  folderColumn->addLayout(folderRow);
  availableLabel_ = caption(QString(), this, 10);
  availableLabel_->setObjectName(QStringLiteral("availableSpace"));
  folderColumn->addWidget(availableLabel_);
  options->addLayout(folderColumn, 1);
  column->addLayout(options);

  column->addWidget(new Divider(this));

  // Threads and the buttons.
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(8);
  auto* threadsBox = new QHBoxLayout;
  threadsBox->setContentsMargins(0, 0, 12, 0);
  threadsBox->setSpacing(6);
  threadsBox->addWidget(caption(tr("Threads"), this, 12));
  threads_ = new SegmentedChoice(sources::sheetThreadChoices(), 8, this);
  threads_->setObjectName(QStringLiteral("threads"));
  threadsBox->addWidget(threads_);
  bottom->addLayout(threadsBox);
  bottom->addStretch(1);
  cancelButton_ = new PaintedButton(tr("Cancel"), filledLook(withOpacity(SystemColor::red(), 0.8), QStringLiteral("xmark"), 14), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // As the cancel button it receives the overlay's Esc, and as the default button Download
  // receives Return.
  cancelButton_->setCancel(true);
  connect(cancelButton_, &QAbstractButton::clicked, this, &AddDownloadSheet::cancel);
  bottom->addWidget(cancelButton_);
  downloadButton_ = new PaintedButton(tr("Download"), filledLook(withOpacity(SystemColor::green(), 0.8), QStringLiteral("arrow.down"), 17), this);
  downloadButton_->setObjectName(QStringLiteral("downloadButton"));
  downloadButton_->setDefault(true);
  // Full opacity and scale while disabled, because refreshDownloadButton swaps the fill to gray to
  // mark that state instead.
  downloadButton_->setDisabledLook(1.0, 1.0);  // the gray fill says it
  connect(downloadButton_, &QAbstractButton::clicked, this, &AddDownloadSheet::startDownload);
  bottom->addWidget(downloadButton_);
  column->addLayout(bottom);

  // Pushes the initial selectedCategory_ into the menu button; nothing happens if it is not one of
  // the sheet's categories.
  setSelectedCategory(selectedCategory_);
  savePathField_->setText(platform::Paths::downloads());
  // Connected before loadPendingValues, so a pending URL written into the field runs
  // updateFromURL. The explicit call after it covers the case of no pending URL, where the text
  // does not change and no signal fires.
  connect(urlField_, &QLineEdit::textChanged, this, [this] { updateFromURL(); });
  loadPendingValues();
  updateFromURL();
  updateAvailableSpace();
  // Focusing the sheet puts the cursor in the URL field.
  setFocusProxy(urlField_);
}

// ---- State --------------------------------------------------------------------------------------

QString AddDownloadSheet::urlText() const { return urlField_->text(); }
void AddDownloadSheet::setURLText(const QString& text) { urlField_->setText(text); }
QString AddDownloadSheet::selectedCategory() const { return selectedCategory_; }

// An unknown category is ignored, leaving the earlier choice and the button's text in place; the
// category derived from each URL passes through the same check.
void AddDownloadSheet::setSelectedCategory(const QString& category) {
  if (!sources::sheetCategories().contains(category)) return;
  selectedCategory_ = category;
  categoryMenu_->setContent(category);
}

// A fresh menu is built on each click and deleted when it closes. Each action captures its
// category by value. popup does not block and opens at the button's bottom-left corner.
void AddDownloadSheet::showCategoryMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("categoryList"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const QString& category : sources::sheetCategories()) {
    QAction* action = menu->addAction(category);
    action->setCheckable(true);
    action->setChecked(category == selectedCategory_);
    connect(action, &QAction::triggered, this, [this, category] { setSelectedCategory(category); });
  }
  menu->popup(categoryMenu_->mapToGlobal(QPoint(0, categoryMenu_->height())));
}
QString AddDownloadSheet::savePath() const { return savePathField_->text(); }
void AddDownloadSheet::setSavePath(const QString& path) { savePathField_->setText(path); }
int AddDownloadSheet::chunks() const { return threads_->value(); }
void AddDownloadSheet::setChunks(int chunks) { threads_->setValue(chunks); }
bool AddDownloadSheet::isDownloadEnabled() const { return downloadButton_->isEnabled(); }

void AddDownloadSheet::loadPendingValues() {
  // The whole request is taken at once; each value that is there replaces the sheet's own.
  const sources::PendingRequest pending = sources::AddDownloadFlow::takePendingRequest(viewModel_, sources::PendingParts::all);
  // The pending headers came with their origin when it is given, else with the URL.
  if (!pending.url.isEmpty()) {
    // The origin is parsed in strict mode and is set only when the request brought a URL.
    headersOrigin_ = QUrl(pending.headersOrigin.isEmpty() ? pending.url : pending.headersOrigin, QUrl::StrictMode);
  }
  if (!pending.fileName.isEmpty()) {
    fileName_ = pending.fileName;
    // Cleared before the URL is written at the end, so the updateFromURL that the write triggers
    // keeps the request's name instead of replacing it with one from the URL.
    nameFollowsURL_ = false;
  }
  // Pointer pairs let one loop copy user agent, referer and cookie; an empty pending value keeps
  // the sheet's own.
  for (const auto& [value, into] : {std::pair{&pending.userAgent, &userAgent_}, std::pair{&pending.referer, &referer_},
                                    std::pair{&pending.cookie, &cookie_}}) {
    if (!value->isEmpty()) *into = *value;
  }
  fileNameField_->setText(fileName_);
  if (!pending.url.isEmpty()) urlField_->setText(pending.url);
}

void AddDownloadSheet::updateFromURL() {
  const QString text = urlText();
  // A name that came with the request stays; a name the URL gave follows the URL.
  if (nameFollowsURL_) {
    // With no name to suggest, the name becomes empty, and startDownload later sends it as
    // "Unknown".
    fileName_ = sources::suggestedFileName(text).value_or(QString());
    fileNameField_->setText(fileName_);
  }
  // The category is recomputed on every URL edit, so a category picked from the menu is replaced
  // whenever the URL changes and yields a valid category.
  setSelectedCategory(sources::sheetCategoryFor(text));
  headerSymbol_ = sources::sheetIconForURL(text);
  static_cast<HeaderTile*>(tile_)->show(headerSymbol_, sources::extensionBadge(text));
  refreshDownloadButton();
}

void AddDownloadSheet::refreshDownloadButton() {
  // Any non-empty text enables the button, including text of spaces only.
  const bool enabled = !urlText().isEmpty();
  downloadButton_->setEnabled(enabled);
  // Copying the current look and changing only the fill keeps the text, symbol and padding given
  // by filledLook.
  ButtonLook look = downloadButton_->look();
  look.fill = enabled ? withOpacity(SystemColor::green(), 0.8) : withOpacity(SystemColor::gray(), 0.4);
  downloadButton_->setLook(look);
}

void AddDownloadSheet::updateAvailableSpace() {
  // Recomputed only here, at construction and after a folder is chosen, not when the save path
  // field is edited by hand.
  availableSpace_ = sources::freeSpaceText(sources::availableBytes(savePath()), 2);
  availableLabel_->setText(tr("Available: ") + availableSpace_);
}

void AddDownloadSheet::paintCard(QPainter& painter, const QPainterPath& shape) {
  // The base card is painted first, then a 30% blue-to-purple diagonal tint over the same shape.
  kit::CardFrame::paintCard(painter, shape);
  painter.fillPath(shape, kit::diagonalGradient(shape.boundingRect(), {withOpacity(SystemColor::blue(), 0.3),
                                                                       withOpacity(SystemColor::purple(), 0.3)}));
}

// ---- Actions ------------------------------------------------------------------------------------

void AddDownloadSheet::pasteURLFromClipboard() {
  const QString text = QGuiApplication::clipboard()->text();
  // An empty clipboard leaves the URL as it is; otherwise the whole field is replaced and its
  // textChanged runs updateFromURL.
  if (text.isEmpty()) return;
  setURLText(text);
}

void AddDownloadSheet::chooseSaveFolder() {
  // chooseFolder returns before the user confirms, so the sheet may be gone when the callback
  // runs; the guarded pointer turns the callback into a no-op then.
  QPointer<AddDownloadSheet> self(this);
  // The tilde is expanded so the dialog opens at the real folder the field names.
  chooseFolder(this, platform::Paths::expandTilde(savePath()), [self](const QString& folder) {
    if (!self) return;
    self->setSavePath(folder);
    self->updateAvailableSpace();
  });
}

void AddDownloadSheet::startDownload() {
  const QString url = urlText();
  // Repeats the Download button's rule, so a call made while the button is disabled adds nothing.
  if (url.isEmpty()) return;
  sources::AddRequest request;
  request.url = url;
  // A name is always sent. fileNameIsStandIn is true while the name came from the URL rather than
  // from the pending request.
  request.fileName = fileName_.isEmpty() ? QStringLiteral("Unknown") : fileName_;
  request.fileNameIsStandIn = nameFollowsURL_;
  request.fileType = sources::detectFileType(url);
  request.savePath = savePath();
  request.connections = chunks();
  request.userAgent = userAgent_;
  request.referer = referer_;
  request.cookie = cookie_;
  request.headersOrigin = headersOrigin_;

  // The URL is lowercased before the video-site check.
  if (model::SiteDomains::current().mentionsVideoSite(url.toLower())) {
    // A video page goes to the quality listing with what the sheet holds.
    const sources::AddRequest bound = sources::AddDownloadFlow::withHeadersFor(request, QUrl(url, QUrl::StrictMode));
    sources::QualitySelectionFlow::Page page;
    page.url = url;
    page.savePath = savePath();
    page.fileName = fileName_;
    page.fileNameIsStandIn = nameFollowsURL_;
    page.userAgent = bound.userAgent.value_or(QString());
    page.referer = bound.referer.value_or(QString());
    page.cookie = bound.cookie.value_or(QString());
    qualities_.openForPage(viewModel_, page);
  } else {
    flow_.submit(viewModel_, request);
  }
  // The sheet is dismissed after either hand-off; a null dismiss_ is allowed and skipped, here and
  // in cancel.
  if (dismiss_) dismiss_();
}

void AddDownloadSheet::cancel() {
  if (dismiss_) dismiss_();
}

}  // namespace ui
