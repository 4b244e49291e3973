/*
 * Builds the quick-download window: a painted panel with a badge header, a URL field beside a type
 * tile and above a status line, a type menu, thread buttons, a save-folder box, and Cancel and
 * Download. On construction, appear loads the pending URL and name, fills an empty field from the
 * clipboard and plays the entrance. Each edit of the field re-detects the category and name and
 * asks the flow to measure the link in the background. The view model's `changed` signal runs
 * refreshProbeState, which shows that measurement. Download checks the link, builds an AddRequest
 * and submits it through AddDownloadFlow. Download and Cancel both set closing_, play the exit and
 * call onClose_ once its time has passed.
 */
#include "ui/sources/QuickDownloadView.h"

#include "manager/DownloadManagerViewModel.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "sources/AddDownloadFlow.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/Painting.h"
#include "ui/sources/AddControls.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace ui {
namespace {

using sources::FileCategory;

QColor pink() { return QColor(255, 55, 95); }

// The gradient runs left to right across whatever it fills (object bounding mode), with stops
// evenly spaced. Three colours land at 0, 0.5 and 1; a single colour lands at 0, which avoids
// dividing by zero.
QLinearGradient horizontal(const QList<QColor>& colors) {
  QLinearGradient g(0, 0.5, 1, 0.5);
  g.setCoordinateMode(QGradient::ObjectBoundingMode);
  for (int i = 0; i < colors.size(); ++i) g.setColorAt(colors.size() == 1 ? 0 : double(i) / (colors.size() - 1), colors[i]);
  return g;
}

QLabel* smallCaption(const QString& text, QWidget* parent) {
  return kit::makeLabel(text, kit::systemFont(10, QFont::DemiBold), SystemColor::secondary(), parent);
}

// The window's card: a rounded panel of the floating material with a dark border.
class Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.75 inset keeps the 1.5-point border inside the widget. A faint white diagonal gradient
    // is laid over the floating material.
    const QPainterPath shape = kit::roundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12);
    painter.fillPath(shape, Material::floating());
    painter.fillPath(shape, kit::diagonalGradient(QRectF(rect()), {QColor(255, 255, 255, 10), QColor(255, 255, 255, 0)}));
    painter.setPen(QPen(QColor(0, 0, 0, 102), 1.5));
    painter.drawPath(shape);
  }
};

// The header's download badge on its soft halo, which grows in with the window.
class Badge : public QWidget {
 public:
  // presence_ is held by reference. The view owns it and repaints the badge from its callback.
  Badge(const kit::AnimatedValue& presence, QWidget* parent) : QWidget(parent), presence_(presence) {
    setFixedSize(70, 70);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    // Clamped because the value can pass 1 on a spring. The halo radius goes from 28 at p = 0 to
    // 35 at p = 1, at opacity 0.6·p.
    const double p = std::clamp(presence_.value(), 0.0, 1.0);
    const qreal halo = 35 * (0.8 + 0.2 * p);
    painter.setOpacity(0.6 * p);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::radialGradient(c, halo, {withOpacity(SystemColor::blue(), 0.35), withOpacity(SystemColor::blue(), 0.0)}));
    painter.drawEllipse(c, halo, halo);
    painter.setOpacity(1.0);
    kit::drawGlow(painter, c, 24, withOpacity(SystemColor::blue(), 0.35));
    const QRectF circle(c.x() - 18, c.y() - 18, 36, 36);
    painter.setBrush(kit::radialGradient(circle.topLeft() + QPointF(10, 10), 40,
                                         {SystemColor::blue(), SystemColor::purple(), pink()}));
    painter.drawEllipse(circle);
    const qreal side = kit::symbolSide(18);
    kit::drawSymbol(painter, QStringLiteral("arrow.down.circle.fill"),
                    QRectF(c.x() - side / 2, c.y() - side / 2, side, side), QColor(Qt::white));
  }

 private:
  const kit::AnimatedValue& presence_;
};

// The type tile: the URL's symbol on the category's colour, bouncing when the category changes.
class TypeTile : public QWidget {
 public:
  TypeTile(const kit::AnimatedValue& shake, QWidget* parent) : QWidget(parent), shake_(shake) {
    setFixedSize(46, 46);  // the 36-point tile with room for its shadow and bounce
  }
  // Stores the symbol and colour and repaints.
  void show(const QString& symbol, const QColor& color) {
    symbol_ = symbol;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre is raised 2 points, leaving room below for the shadow, which is offset 3 points
    // down. The scale is applied around that centre: shake 1 gives 110%.
    const QPointF c = QRectF(rect()).center() - QPointF(0, 2);
    const qreal scale = 1.0 + 0.1 * shake_.value();
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
    const QRectF tile(c.x() - 18, c.y() - 18, 36, 36);
    const QPainterPath shape = kit::roundedRect(tile, 8);
    shadow_.draw(painter, shape, withOpacity(color_, 0.3), 6, QPointF(0, 3), true);
    painter.fillPath(shape, kit::diagonalGradient(tile, {withOpacity(color_, 0.8), withOpacity(color_, 0.4)}));
    painter.setPen(QPen(QColor(0, 0, 0, 102), 1));
    painter.drawPath(shape);
    const qreal side = kit::symbolSide(16);
    kit::drawSymbol(painter, symbol_, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), QColor(Qt::white));
  }

 private:
  const kit::AnimatedValue& shake_;
  QString symbol_;
  QColor color_;
  kit::ShadowCache shadow_;
};

// The capsule behind the probed size.
class Capsule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(shape, QColor(255, 255, 255, 38));
    painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
    painter.drawPath(shape);
  }
};

// The chosen count gets the blue-to-purple gradient and white text; the others get a faint fill
// and secondary text.
ButtonLook threadLook(bool chosen) {
  ButtonLook look;
  look.radius = 6;
  look.font = kit::systemFont(11, QFont::DemiBold);
  look.padding = QMargins(0, 0, 0, 0);
  if (chosen) {
    look.fill = horizontal({SystemColor::blue(), SystemColor::purple()});
    look.stroke = SystemColor::blue();
    look.text = Qt::white;
  } else {
    look.fill = QColor(255, 255, 255, 26);
    look.stroke = QColor(0, 0, 0, 77);
    look.text = SystemColor::secondary();
  }
  return look;
}

}  // namespace

QColor categoryColor(FileCategory category) {
  switch (category) {
    // autoDetect and other share gray. The return after the switch covers a value outside the
    // listed cases.
    case FileCategory::autoDetect:
    case FileCategory::other: return SystemColor::gray();
    case FileCategory::video: return SystemColor::red();
    case FileCategory::music: return SystemColor::orange();
    case FileCategory::document: return SystemColor::blue();
    case FileCategory::archive: return SystemColor::purple();
    case FileCategory::application: return SystemColor::green();
    case FileCategory::image: return pink();
  }
  return SystemColor::gray();
}

QuickDownloadView::QuickDownloadView(manager::DownloadManagerViewModel& viewModel, sources::AddDownloadFlow& flow,
                                     const kit::AnimationSwitch& performance, std::function<void()> onClose,
                                     QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      flow_(flow),
      performance_(performance),
      onClose_(std::move(onClose)),
      savePath_(platform::Paths::downloads()),
      presence_(this, performance, 0.0, [this] { update(); if (badge_) badge_->update(); }),
      shake_(this, performance, 0.0, [this] { if (typeTile_) typeTile_->update(); }) {
  setObjectName(QStringLiteral("quickDownloadView"));
  setFixedSize(kWidth, kHeight);
  panel_ = new Panel(this);
  // The panel covers the whole fixed-size view.
  panel_->setGeometry(rect());
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->setContentsMargins(-17, -17, 0, 0);  // the halo reaches into the padding
  badge_ = new Badge(presence_, panel_);
  header->addWidget(badge_);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addStretch(1);
  titles->addWidget(kit::makeLabel(tr("Quick Download"), kit::systemFont(16, QFont::Bold), SystemColor::primary(), panel_));
  nameLabel_ = new ElidedLabel(kit::systemFont(11, QFont::Medium), SystemColor::secondary(), panel_);
  nameLabel_->setObjectName(QStringLiteral("fileName"));
  titles->addWidget(nameLabel_);
  titles->addStretch(1);
  header->addLayout(titles, 1);
  ButtonLook closeLook;
  closeLook.text = withOpacity(SystemColor::secondary(), 0.8);
  closeLook.symbol = QStringLiteral("xmark.circle.fill");
  closeLook.symbolPoints = 18;
  closeLook.padding = QMargins(2, 2, 2, 2);
  auto* close = new PaintedButton(QString(), closeLook, panel_);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setToolTip(tr("Close"));
  connect(close, &QAbstractButton::clicked, this, &QuickDownloadView::dismissAnimated);
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);

  // URL row.
  auto* urlRow = new QHBoxLayout;
  urlRow->setSpacing(8);
  urlRow->setContentsMargins(-5, 0, 0, 0);  // the tile's room for its shadow
  typeTile_ = new TypeTile(shake_, panel_);
  urlRow->addWidget(typeTile_, 0, Qt::AlignTop);
  auto* urlColumn = new QVBoxLayout;
  urlColumn->setSpacing(4);
  urlField_ = new GlassLineEdit(panel_);
  urlField_->setObjectName(QStringLiteral("urlField"));
  urlField_->setPlaceholderText(tr("Paste download URL here..."));
  urlField_->setFont(kit::systemFont(13, QFont::Medium));
  // Room for a link longer than the longest one taken: such a link is refused, never cut.
  urlField_->setMaxLength(sources::kMaxLinkLength + 1);
  urlColumn->addWidget(urlField_);
  auto* status = new QHBoxLayout;
  status->setSpacing(6);
  status->setContentsMargins(0, 0, 0, 0);
  checking_ = new QWidget(panel_);
  auto* checkingRow = new QHBoxLayout(checking_);
  checkingRow->setContentsMargins(0, 0, 0, 0);
  checkingRow->setSpacing(6);
  checkingRow->addWidget(new Spinner(performance, 12, SystemColor::green(), checking_));
  checkingRow->addWidget(kit::makeLabel(tr("Checking file..."), kit::systemFont(11, QFont::Bold), SystemColor::green(), checking_));
  checking_->setObjectName(QStringLiteral("checkingFile"));
  status->addWidget(checking_);
  sizeCapsule_ = new Capsule(panel_);
  sizeCapsule_->setObjectName(QStringLiteral("sizeCapsule"));
  auto* capsuleRow = new QHBoxLayout(sizeCapsule_);
  capsuleRow->setContentsMargins(8, 2, 8, 2);
  sizeText_ = kit::makeLabel(QString(), kit::systemFont(10, QFont::Medium), SystemColor::secondary(), sizeCapsule_);
  capsuleRow->addWidget(sizeText_);
  status->addWidget(sizeCapsule_);
  refusal_ = kit::makeLabel(QString(), kit::systemFont(11, QFont::Bold), SystemColor::red(), panel_);
  refusal_->setObjectName(QStringLiteral("refusal"));
  refusal_->hide();
  status->addWidget(refusal_);
  status->addStretch(1);
  auto* statusHolder = new QWidget(panel_);
  // A fixed height keeps the rows below still while the spinner, size capsule and refusal come and
  // go.
  statusHolder->setFixedHeight(18);
  statusHolder->setLayout(status);
  urlColumn->addWidget(statusHolder);
  urlRow->addLayout(urlColumn, 1);
  column->addLayout(urlRow);

  // Type and threads.
  auto* options = new QHBoxLayout;
  options->setSpacing(16);
  auto* typeColumn = new QVBoxLayout;
  typeColumn->setSpacing(6);
  typeColumn->addWidget(smallCaption(tr("Type"), panel_));
  typeButton_ = new MenuButton(MenuButton::Dress::glass, panel_);
  typeButton_->setFixedHeight(30);
  typeButton_->setObjectName(QStringLiteral("typeMenu"));
  connect(typeButton_, &QAbstractButton::clicked, this, &QuickDownloadView::showTypeMenu);
  typeColumn->addWidget(typeButton_);
  options->addLayout(typeColumn, 1);
  auto* threadsColumn = new QVBoxLayout;
  threadsColumn->setSpacing(6);
  threadsColumn->addWidget(smallCaption(tr("Threads"), panel_));
  auto* threadsRow = new QHBoxLayout;
  threadsRow->setSpacing(6);
  // The buttons are added in quickThreadChoices order; refreshThreads pairs them with that list by
  // index.
  for (int value : sources::quickThreadChoices()) {
    auto* button = new PaintedButton(QString::number(value), threadLook(false), panel_);
    button->setObjectName(QStringLiteral("threads") + QString::number(value));
    button->setFixedSize(28, 24);
    connect(button, &QAbstractButton::clicked, this, [this, value] { setChunks(value); });
    threadButtons_.append(button);
    threadsRow->addWidget(button);
  }
  threadsRow->addStretch(1);
  threadsColumn->addLayout(threadsRow);
  threadsColumn->addStretch(1);
  options->addLayout(threadsColumn, 1);
  column->addLayout(options);

  // Save folder.
  auto* saveColumn = new QVBoxLayout;
  saveColumn->setSpacing(6);
  saveColumn->addWidget(smallCaption(tr("Save to"), panel_));
  auto* saveRow = new QHBoxLayout;
  saveRow->setSpacing(6);
  auto* box = new GlassBox(8, panel_);
  box->setFixedHeight(30);
  auto* boxRow = new QHBoxLayout(box);
  boxRow->setContentsMargins(10, 0, 10, 0);
  boxRow->setSpacing(6);
  boxRow->addWidget(new kit::SymbolView(QStringLiteral("folder.fill"), kit::symbolSide(12), SystemColor::green(), box));
  folderName_ = new ElidedLabel(kit::systemFont(11, QFont::Medium), SystemColor::primary(), box);
  folderName_->setObjectName(QStringLiteral("folderName"));
  boxRow->addWidget(folderName_, 1);
  freeSpace_ = kit::makeLabel(QString(), kit::systemFont(9, QFont::Medium), SystemColor::secondary(), box);
  freeSpace_->setObjectName(QStringLiteral("availableSpace"));
  boxRow->addWidget(freeSpace_);
  saveRow->addWidget(box, 1);
  ButtonLook moreLook;
  moreLook.fill = QColor(255, 255, 255, 31);
  moreLook.stroke = QColor(0, 0, 0, 77);
  moreLook.strokeWidth = 1.2;
  moreLook.radius = 6;
  moreLook.text = SystemColor::green();
  moreLook.symbol = QStringLiteral("ellipsis");
  moreLook.symbolPoints = 12;
  moreLook.padding = QMargins(0, 0, 0, 0);
  auto* more = new PaintedButton(QString(), moreLook, panel_);
  more->setObjectName(QStringLiteral("folderButton"));
  more->setToolTip(tr("Choose a folder"));
  more->setFixedSize(24, 24);
  connect(more, &QAbstractButton::clicked, this, &QuickDownloadView::chooseSaveFolder);
  saveRow->addWidget(more);
  saveColumn->addLayout(saveRow);
  column->addLayout(saveColumn);
  column->addStretch(1);

  // Cancel and Download.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  ButtonLook cancelLook;
  cancelLook.fill = QColor(255, 255, 255, 26);
  cancelLook.stroke = QColor(0, 0, 0, 102);
  cancelLook.radius = 10;
  cancelLook.text = SystemColor::secondary();
  cancelLook.font = kit::systemFont(13, QFont::DemiBold);
  cancelLook.symbol = QStringLiteral("xmark");
  cancelLook.symbolPoints = 11;
  cancelLook.padding = QMargins(0, 0, 0, 0);
  cancelButton_ = new PaintedButton(tr("Cancel"), cancelLook, panel_);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  cancelButton_->setCancel(true);
  cancelButton_->setFixedHeight(36);
  cancelButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(cancelButton_, &QAbstractButton::clicked, this, &QuickDownloadView::dismissAnimated);
  buttons->addWidget(cancelButton_, 1);
  ButtonLook downloadLook;
  downloadLook.fill = horizontal({SystemColor::blue(), SystemColor::purple(), pink()});
  downloadLook.radius = 10;
  downloadLook.text = Qt::white;
  downloadLook.font = kit::systemFont(13, QFont::Bold);
  downloadLook.symbol = QStringLiteral("arrow.down.circle.fill");
  downloadLook.symbolPoints = 13;
  downloadLook.padding = QMargins(0, 0, 0, 0);
  downloadLook.shadow = withOpacity(SystemColor::blue(), 0.35);
  downloadLook.shadowRadius = 6;
  downloadLook.shadowOffset = QPointF(0, 3);
  downloadButton_ = new PaintedButton(tr("Download"), downloadLook, panel_);
  downloadButton_->setObjectName(QStringLiteral("downloadButton"));
  downloadButton_->setDefault(true);
  downloadButton_->setDisabledLook(0.5, 0.95);
  downloadButton_->setFixedHeight(36 + 9);  // with its shadow
  downloadButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(downloadButton_, &QAbstractButton::clicked, this, &QuickDownloadView::startQuickDownload);
  // The spinner is a child of the button and is placed over it by refreshProbeState.
  downloadSpinner_ = new Spinner(performance, 13, QColor(Qt::white), downloadButton_);
  downloadSpinner_->hide();
  buttons->addWidget(downloadButton_, 1);
  column->addLayout(buttons);

  // Connected before appear runs, so the URL set there fires urlChanged and starts the first
  // measurement.
  connect(urlField_, &QLineEdit::textChanged, this, &QuickDownloadView::urlChanged);
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &QuickDownloadView::refreshProbeState);
  // Focus given to the view goes to the URL field.
  setFocusProxy(urlField_);
  appear();
}

QuickDownloadView::~QuickDownloadView() = default;

// ---- State --------------------------------------------------------------------------------------

QString QuickDownloadView::urlText() const { return urlField_->text(); }

void QuickDownloadView::setURLText(const QString& text) { urlField_->setText(text); }

// refreshProbeState sets the button's enabled state.
bool QuickDownloadView::isDownloadEnabled() const { return downloadButton_->isEnabled(); }

// The text counts only while the label is shown. urlChanged hides it on every edit.
QString QuickDownloadView::refusal() const { return refusal_->isHidden() ? QString() : refusal_->text(); }

void QuickDownloadView::setSelectedCategory(FileCategory category) {
  const bool changed = category != selectedCategory_;
  selectedCategory_ = category;
  refreshTypeMenu();
  // Only a real change bounces the tile; the menu and tile are refreshed either way.
  if (changed) bounceTypeIcon();
}

void QuickDownloadView::setChunks(int chunks) {
  chunks_ = chunks;
  refreshThreads();
}

void QuickDownloadView::setSavePath(const QString& path) {
  savePath_ = path;
  // The box shows the folder's last name after expanding "~" (for example "~/Downloads" gives
  // "Downloads"); the tooltip keeps the path as given.
  folderName_->setText(QFileInfo(platform::Paths::expandTilde(path)).fileName());
  folderName_->setToolTip(path);
}

// ---- Appearance ---------------------------------------------------------------------------------

void QuickDownloadView::appear() {
  // The pending values come first, so a pending URL wins: pasteURLFromClipboard leaves a non-empty
  // field alone.
  loadPendingValues();
  detectCategory();
  pasteURLFromClipboard();
  // A window without a URL shows no earlier probe's result.
  if (urlText().isEmpty()) flow_.resolveLinkInBackground(viewModel_, QString());
  // Re-applying the constructor's default fills the folder label.
  setSavePath(savePath_);
  updateAvailableSpace();
  refreshThreads();
  refreshTypeMenu();
  refreshProbeState();
  playTransition(1.0, kit::Timing::spring(0.5, 0.7));
}

void QuickDownloadView::loadPendingValues() {
  // The URL and name are taken as the window opens; the headers and their origin stay pending
  // until the hand-over.
  const sources::PendingRequest pending = sources::AddDownloadFlow::takePendingRequest(viewModel_, sources::PendingParts::shown);
  // Parsed in strict mode. This URL is the origin that pendingHeaders later checks the headers
  // against.
  if (!pending.url.isEmpty()) headersOrigin_ = QUrl(pending.url, QUrl::StrictMode);
  if (!pending.fileName.isEmpty()) {
    fileName_ = pending.fileName;
    // A name given with the request fixes the label; later URL edits no longer replace it.
    nameFollowsURL_ = false;
    nameLabel_->setText(fileName_);
  }
  // setText fires urlChanged. With nameFollowsURL_ already false, the name just set stays.
  if (!pending.url.isEmpty()) urlField_->setText(pending.url);
}

void QuickDownloadView::pasteURLFromClipboard() {
  if (!urlText().isEmpty()) return;
  // clipboardURL yields nothing for clipboard text it does not take, and the field is then left
  // empty.
  if (const auto url = sources::clipboardURL(QGuiApplication::clipboard()->text())) urlField_->setText(*url);
}

void QuickDownloadView::detectCategory() {
  const QString text = urlText();
  // A name that came with the request stays; a name the URL gave follows the URL.
  if (nameFollowsURL_) {
    fileName_ = sources::suggestedFileName(text).value_or(QString());
    nameLabel_->setText(fileName_);
  }
  setSelectedCategory(sources::detectCategory(text));
  // The tile is redrawn here as well as in refreshTypeMenu, so it follows the URL even when the
  // category is unchanged.
  static_cast<TypeTile*>(typeTile_)->show(tileSymbol(), categoryColor(selectedCategory_));
}

void QuickDownloadView::urlChanged() {
  refusal_->hide();
  detectCategory();
  // A link the window would refuse is not measured either; the request's own headers go with the
  // measurement wherever they may go, so the server answers it as it will answer the download.
  flow_.resolveLinkInBackground(viewModel_, sources::linkRefusal(urlText()) ? QString() : urlText().trimmed(),
                                sources::AddDownloadFlow::pendingHeaders(viewModel_, headersOrigin_));
  // The probe may not have changed the model yet, so the status line and button are brought up to
  // date now.
  refreshProbeState();
}

void QuickDownloadView::updateAvailableSpace() {
  // Called again after a new folder is chosen.
  availableSpace_ = sources::freeSpaceText(sources::availableBytes(savePath_), 1);
  freeSpace_->setText(availableSpace_);
}

void QuickDownloadView::refreshProbeState() {
  const bool resolving = viewModel_.isResolvingLink();
  const QString size = viewModel_.resolvedFileSize();
  checking_->setVisible(resolving);
  // The size shows only after the measurement, when it gave a size, and while no refusal is shown.
  sizeCapsule_->setVisible(!resolving && !size.isEmpty() && refusal_->isHidden());
  sizeText_->setText(tr("Size: ") + size);
  // Download stays off while closing, with an empty field, or while the link is still measured.
  downloadButton_->setEnabled(!closing_ && !urlText().isEmpty() && !resolving);
  downloadButton_->setText(resolving ? tr("Processing...") : tr("Download"));
  ButtonLook look = downloadButton_->look();
  const QString symbol = resolving ? QString() : QStringLiteral("arrow.down.circle.fill");
  // The symbol is dropped while measuring, leaving its place to the spinner. setLook runs only
  // when the symbol actually changes.
  if (look.symbol != symbol) {
    look.symbol = symbol;
    downloadButton_->setLook(look);
  }
  if (resolving) {
    const QFontMetrics metrics(look.font);
    const int textWidth = metrics.horizontalAdvance(downloadButton_->text());
    const QRect body = downloadButton_->rect();
    // The spinner sits 6 points left of the centred "Processing..." text. Vertically it is centred
    // on the 36-point face rather than the button's full height, which includes room for the
    // shadow.
    const int left = body.center().x() - textWidth / 2 - 6 - downloadSpinner_->width();
    downloadSpinner_->move(left, (36 - downloadSpinner_->height()) / 2 + 3);
  }
  downloadSpinner_->setVisible(resolving);
}

void QuickDownloadView::refreshTypeMenu() {
  typeButton_->setContent(sources::categoryText(selectedCategory_), sources::categoryIcon(selectedCategory_),
                          categoryColor(selectedCategory_));
  static_cast<TypeTile*>(typeTile_)->show(tileSymbol(), categoryColor(selectedCategory_));
}

void QuickDownloadView::refreshThreads() {
  const QList<int>& values = sources::quickThreadChoices();
  // Only the button whose value equals chunks_ gets the chosen look. A count outside the choices
  // highlights none.
  for (int i = 0; i < threadButtons_.size(); ++i) threadButtons_[i]->setLook(threadLook(values[i] == chunks_));
}

void QuickDownloadView::bounceTypeIcon() {
  const kit::Timing spring = kit::Timing::spring(0.3, 0.7);
  // The tile springs up to 1, then 0.3 s later back to 0. The QPointer skips the return if the
  // view is gone by then.
  shake_.animateTo(1.0, spring);
  QPointer<QuickDownloadView> self(this);
  platform::Dispatch::asyncAfter(0.3, this, [self, spring] {
    if (self) self->shake_.animateTo(0.0, spring);
  });
}

void QuickDownloadView::showTypeMenu() {
  if (!typeMenu_) {
    typeMenu_ = new QMenu(this);
    typeMenu_->setObjectName(QStringLiteral("typeMenuList"));
  }
  // The menu is made once but refilled on each opening, so the check mark follows the current
  // category. It pops up under the button.
  typeMenu_->clear();
  for (FileCategory category : sources::allFileCategories()) {
    QAction* action = typeMenu_->addAction(QIcon(kit::symbolPixmap(sources::categoryIcon(category), 14, categoryColor(category),
                                                                   devicePixelRatioF())),
                                           sources::categoryText(category));
    action->setCheckable(true);
    action->setChecked(category == selectedCategory_);
    connect(action, &QAction::triggered, this, [this, category] { setSelectedCategory(category); });
  }
  typeMenu_->popup(typeButton_->mapToGlobal(QPoint(0, typeButton_->height())));
}

// ---- The two ends -------------------------------------------------------------------------------

void QuickDownloadView::startQuickDownload() {
  // A second click after the hand-over, or a click while disabled, does nothing.
  if (closing_ || !isDownloadEnabled()) return;
  if (const auto refused = sources::linkRefusal(urlText())) {
    refusal_->setText(*refused);
    refusal_->show();
    // Hides the size capsule now that a refusal is showing.
    refreshProbeState();
    return;
  }
  // Set before submitting, so the exit and refreshProbeState treat the window as closing from here
  // on.
  closing_ = true;
  sources::AddRequest request;
  request.fileType = sources::fileTypeForCategory(selectedCategory_, urlText());
  request.connections = sources::cappedConnections(request.fileType, chunks_);
  // A URL resolved by the measurement replaces the typed text.
  request.url = viewModel_.pendingResolvedURL().isEmpty() ? urlText().trimmed() : viewModel_.pendingResolvedURL();
  request.fileName = fileName_.isEmpty() ? QStringLiteral("Unknown") : fileName_;
  // Marks the name as one the URL gave rather than one that came with the request.
  request.fileNameIsStandIn = nameFollowsURL_;
  // The pending headers came with their origin when it is given, else with the URL shown.
  request.headersOrigin = sources::AddDownloadFlow::pendingHeaders(viewModel_, headersOrigin_).origin;
  // The origin is read before the headers themselves are taken.
  const sources::PendingRequest headers = sources::AddDownloadFlow::takePendingRequest(viewModel_, sources::PendingParts::headers);
  request.userAgent = headers.userAgent;
  request.referer = headers.referer;
  request.cookie = headers.cookie;
  request.savePath = savePath_;
  QPointer<sources::AddDownloadFlow> flow(&flow_);
  // The callback holds a QPointer to the flow, so it does nothing if the flow is gone when the
  // outcome arrives.
  handedOver_ = flow_.submit(viewModel_, request, [flow](const sources::AddOutcome& outcome) {
    // Announced once the record exists.
    if (flow && outcome.item) flow->sendDownloadStartedNotification(outcome.item->fileName());
  });
  // When submit does not hand the request over, its pending parts are dropped.
  if (!handedOver_) windowClosing();
  refreshProbeState();
  playTransition(0.0, kit::Timing::spring(0.4, 0.8));
  QPointer<QuickDownloadView> self(this);
  // The 0.4 s delay matches the exit spring's duration, so onClose_ runs after the panel has
  // faded.
  platform::Dispatch::asyncAfter(0.4, this, [self] {
    if (self && self->onClose_) self->onClose_();
  });
}

void QuickDownloadView::dismissAnimated() {
  // Guards against repeated Cancel clicks and against Cancel after Download.
  if (closing_) return;
  closing_ = true;
  refreshProbeState();
  playTransition(0.0, kit::Timing::easeInOut(0.2));
  QPointer<QuickDownloadView> self(this);
  platform::Dispatch::asyncAfter(0.2, this, [self] {
    if (self && self->onClose_) self->onClose_();
  });
}

void QuickDownloadView::windowClosing() {
  // After a hand-over, the pending parts went with the request and are left alone.
  if (handedOver_) return;
  // What came with this request belongs to it alone.
  sources::AddDownloadFlow::dropPendingRequest(viewModel_);
}

void QuickDownloadView::chooseSaveFolder() {
  QPointer<QuickDownloadView> self(this);
  // The dialog's answer may arrive after the view is gone, hence the QPointer check.
  chooseFolder(this, platform::Paths::expandTilde(savePath_), [self](const QString& folder) {
    if (!self) return;
    self->setSavePath(folder);
    self->updateAvailableSpace();
  });
}

// ---- Painting and moving ------------------------------------------------------------------------

void QuickDownloadView::playTransition(double to, const kit::Timing& timing) {
  // Without animations, the presence jumps to its end and the panel is simply shown or hidden.
  if (!kit::animationsEnabled(performance_)) {
    presence_.setNow(to);
    panel_->setVisible(to > 0);
    return;
  }
  // While animating, a grab of the panel is painted in its place and the panel stays hidden. At 1
  // the panel comes back and the grab is freed; at 0 the grab stays for the last frame.
  snapshot_ = panel_->grab();
  panel_->hide();
  presence_.animateTo(to, timing, [this, to] {
    if (to >= 1.0) {
      panel_->show();
      snapshot_ = QPixmap();
    }
    update();
  });
}

void QuickDownloadView::paintEvent(QPaintEvent*) {
  // Draws only the snapshot, and only while the panel is hidden.
  if (panel_->isVisible() || snapshot_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const double p = presence_.value();
  // The snapshot scales from 85% to 100% around the centre, with p as its opacity. For example, p
  // = 0.5 gives 92.5% at half opacity.
  const qreal scale = 0.85 + 0.15 * p;
  painter.setOpacity(std::clamp(p, 0.0, 1.0));
  const QPointF c = QRectF(rect()).center();
  painter.translate(c);
  painter.scale(scale, scale);
  painter.translate(-c);
  painter.drawPixmap(0, 0, snapshot_);
}

void QuickDownloadView::mousePressEvent(QMouseEvent* event) {
  // This applies only during the entrance: while closing, the hidden panel stays hidden.
  if (!panel_->isVisible() && !closing_) {
    // A press while the window comes in ends the entrance at once and reaches the control under it.
    presence_.stop();
    presence_.setNow(1.0);
    panel_->show();
    snapshot_ = QPixmap();
    update();
    const QPoint at = panel_->mapFrom(this, event->position().toPoint());
    if (QWidget* target = panel_->childAt(at)) {
      // The target is remembered so the matching release reaches it too.
      forwardedTo_ = target;
      const QPointF local = target->mapFrom(panel_, at);
      QMouseEvent press(event->type(), local, event->globalPosition(), event->button(), event->buttons(), event->modifiers());
      QCoreApplication::sendEvent(target, &press);
      return;
    }
  }
  // The window moves by dragging its background.
  if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  QWidget::mousePressEvent(event);
}

void QuickDownloadView::mouseReleaseEvent(QMouseEvent* event) {
  // exchange clears the target, so only one release is forwarded. The release is mapped from
  // global coordinates because the pointer may have moved off the target; a deleted target falls
  // through to the normal release.
  if (QPointer<QWidget> target = std::exchange(forwardedTo_, nullptr)) {
    const QPointF local = target->mapFromGlobal(event->globalPosition());
    QMouseEvent release(event->type(), local, event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &release);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace ui
