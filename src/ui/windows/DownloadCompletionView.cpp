/*
 * Draws the completion popup's card and runs its entrance. appear staggers eight AnimatedValues
 * from 0 to 1, and painting reads them to set each part's opacity, scale and offset.
 * EntranceEffect fades, scales and unblurs the whole widget from the card value until that value
 * settles. The three decorations run while the view is shown and stop when it is hidden. layOut
 * fixes the text column from the file name, placeButtons moves the real button widgets as their
 * value changes, button clicks go out as actions through the handler, and a left-button drag moves
 * the window.
 */
#include "ui/windows/DownloadCompletionView.h"

#include "manager/FileOpener.h"
#include "platform/ByteCount.h"
#include "platform/Paths.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/windows/ModernButton.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

// The whole card's entrance: scaled about its centre, faded and blurred. At rest it draws the view
// as it is.
class EntranceEffect : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;

  void setLook(qreal scale, qreal opacity, qreal blur) {
    scale_ = scale;
    // Opacity is kept within 0..1 and blur at 0 or more, so a card value past 1 cannot give a
    // negative blur.
    opacity_ = std::clamp<qreal>(opacity, 0, 1);
    blur_ = std::max<qreal>(blur, 0);
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    // At rest the source is drawn directly, without building a pixmap.
    if (std::abs(scale_ - 1) < 1e-3 && opacity_ >= 1 && blur_ < 0.05) {
      drawSource(painter);
      return;
    }
    // A fully transparent look draws nothing at all.
    if (opacity_ <= 0) return;
    QPoint offset;
    QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (picture.isNull()) return;
    const qreal dpr = picture.devicePixelRatio();
    // The blur radius is in device pixels: a blur of 10 at ratio 2 becomes 20, and a radius that
    // rounds to 0 skips the blur.
    if (const int radius = static_cast<int>(std::lround(blur_ * dpr)); radius > 0) {
      QImage image = picture.toImage();
      kit::blurImage(image, radius);
      picture = QPixmap::fromImage(std::move(image));
      picture.setDevicePixelRatio(dpr);
    }
    const QRectF area(QPointF(offset), picture.deviceIndependentSize());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * opacity_);
    // Scaling about the picture's centre makes the card grow out of its middle rather than its
    // corner.
    painter->translate(area.center());
    painter->scale(scale_, scale_);
    painter->translate(-area.center());
    painter->drawPixmap(area.topLeft(), picture);
    painter->restore();
  }

 private:
  qreal scale_ = 1;
  qreal opacity_ = 1;
  qreal blur_ = 0;
};

namespace {

// Where the parts of the card lie, from its top-left corner.
constexpr qreal kIconCentreX = 20 + 50;  // the 100-wide icon column, 20 from the leading edge
// The badge (80), a 12 gap and the tile (48) stack to 140. Centred in a height of 160, they start
// (160 − 140) / 2 = 10 from the top.
constexpr qreal kBadgeTop = (160 - (CompletionSuccessIcon::kSide + 12 + 48)) / 2;
constexpr qreal kTileSide = 48;
constexpr qreal kDividerX = 120;
// The divider at 120, its 1 width and a 20 gap put the text at 141.
constexpr qreal kTextLeft = kDividerX + 1 + 20;
// The text runs from 141 to 20 short of the card's right edge.
constexpr qreal kTextWidth = DownloadCompletionView::kCardWidth - kTextLeft - 20;
constexpr qreal kButtonSpacing = 8;

QFont headerFont() { return kit::systemFont(15, QFont::DemiBold); }
QFont nameFont() { return kit::systemFont(13, QFont::Medium); }
QFont sizeFont() { return kit::systemFont(11, QFont::Medium); }
// The header row is as tall as the taller of its font line and its 14-point symbol.
qreal headerHeight() { return std::max<qreal>(QFontMetricsF(headerFont()).height(), kit::symbolSide(14)); }

QString unknownSize() { return QStringLiteral("Unknown size"); }

// The record's file: its name in its folder (a leading "~" is the home folder); nothing when the
// name would leave the folder.
std::optional<QString> downloadedFile(const model::DownloadItem& item) {
  return platform::Paths::joinInside(platform::Paths::expandTilde(item.savePath()), item.fileName());
}

// The files inside a folder and its sub-folders, summed; links are not followed.
qint64 filesSize(const QString& folder) {
  qint64 total = 0;
  // Hidden and system files are counted too, and symbolic links are skipped rather than followed.
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    files.next();
    total += files.fileInfo().size();
  }
  return total;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The text laid out in lines of `width`, breaking between words, or anywhere in a word too long.
QStringList wrapped(const QString& text, const QFont& font, qreal width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Each line is laid out to the full width. The text it took is read back by its start and
    // length.
    line.setLineWidth(width);
    QString part = text.mid(line.textStart(), line.textLength());
    while (part.endsWith(QLatin1Char(' '))) part.chop(1);
    lines.append(part);
  }
  layout.endLayout();
  return lines;
}

}  // namespace

DownloadCompletionView::DownloadCompletionView(model::DownloadItemPtr item, ActionHandler onAction,
                                               const kit::AnimationSwitch& animations, QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      onAction_(std::move(onAction)),
      card_(this, animations, 0.0,
            [this] {
              // The card value sets the whole view's look: at 0 the scale is 0.9, the opacity 0
              // and the blur 10; at 0.5 they are 0.95, 0.5 and 5; at 1 the view is drawn as it is.
              const double p = card_.value();
              entrance_->setLook(0.9 + 0.1 * p, p, 10 * (1 - p));
            }),
      icon_(this, animations, 0.0, [this] { update(); }),
      tile_(this, animations, 0.0, [this] { update(); }),
      divider_(this, animations, 0.0, [this] { update(); }),
      header_(this, animations, 0.0, [this] { update(); }),
      name_(this, animations, 0.0, [this] { update(); }),
      size_(this, animations, 0.0, [this] { update(); }),
      buttons_(this, animations, 0.0, [this] { placeButtons(); }),
      successIcon_(this, animations, [this] { update(cardRect().toAlignedRect()); }),
      softGlow_(this, animations, [this] { update(cardRect().toAlignedRect()); }),
      neonBorder_(this, animations, [this] { update(cardRect().toAlignedRect()); }) {
  setObjectName(QStringLiteral("downloadCompletionView"));
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_NoSystemBackground);
  symbol_ = fileIcon(item_->fileName());

  open_ = new ModernButton(tr("Open"), ModernButtonStyle{true, false}, animations, this);
  open_->setObjectName(QStringLiteral("open"));
  folder_ = new ModernButton(tr("Folder"), ModernButtonStyle{true, false}, animations, this);
  folder_->setObjectName(QStringLiteral("folder"));
  close_ = new ModernButton(tr("Close"), ModernButtonStyle{false, true}, animations, this);
  close_->setObjectName(QStringLiteral("close"));
  connect(open_, &QAbstractButton::clicked, this, [this] { report(DownloadCompletionAction::open); });
  connect(folder_, &QAbstractButton::clicked, this, [this] { report(DownloadCompletionAction::openFolder); });
  connect(close_, &QAbstractButton::clicked, this, [this] { report(DownloadCompletionAction::close); });
  setTabOrder(open_, folder_);
  setTabOrder(folder_, close_);

  entrance_ = new EntranceEffect(this);
  // Starts at the card value 0's look, so the view stays hidden until appear runs.
  entrance_->setLook(0.9, 0, 10);
  setGraphicsEffect(entrance_);

  // Runs after the buttons exist, since it measures Open's text and sizes all three.
  layOut();
}

DownloadCompletionView::~DownloadCompletionView() = default;

// ---- Texts, symbols and files ---------------------------------------------------------------------

QString DownloadCompletionView::fileIcon(const QString& fileName) {
  // Lowercased first, so "Photo.JPEG" matches and gets photo.fill. The first group that matches
  // wins, and any other ending gets doc.fill.
  const QString name = fileName.toLower();
  const auto endsWithAny = [&name](std::initializer_list<const char*> endings) {
    return std::any_of(endings.begin(), endings.end(),
                       [&name](const char* ending) { return name.endsWith(QLatin1String(ending)); });
  };
  if (endsWithAny({".zip", ".rar"})) return QStringLiteral("archivebox.fill");
  if (endsWithAny({".pdf"})) return QStringLiteral("doc.text.fill");
  if (endsWithAny({".jpg", ".png", ".jpeg"})) return QStringLiteral("photo.fill");
  if (endsWithAny({".mp4", ".mov"})) return QStringLiteral("video.fill");
  if (endsWithAny({".mp3", ".wav"})) return QStringLiteral("music.note");
  return QStringLiteral("doc.fill");
}

QString DownloadCompletionView::loadFileSize(const model::DownloadItem& item) {
  const auto text = [](qint64 bytes) {
    return platform::byteCountText(bytes, {.countBytes = false, .capAtGigabytes = true});
  };
  // A torrent's files lie where the torrent names them, often in a folder or under another name
  // than the record's: the size the tool gave for them stands for them all.
  if (item.isTorrent() && item.fileSize() > 0) return text(item.fileSize());
  const auto path = downloadedFile(item);
  if (!path) return unknownSize();
  const QFileInfo file(*path);
  // The folder test comes before the existence test, so a folder is summed rather than reported
  // missing.
  if (file.isDir()) return text(filesSize(*path));
  if (!file.exists()) return unknownSize();
  return text(file.size());
}

void DownloadCompletionView::openFile(const model::DownloadItem& item, manager::FileOpener& opener) {
  const auto path = downloadedFile(item);
  // Does nothing when the name would leave the folder or the file is no longer there.
  if (!path || !QFileInfo::exists(*path)) return;
  manager::openDownloadedFile(opener, *path);
}

void DownloadCompletionView::openFolder(const model::DownloadItem& item, manager::FileOpener& opener) {
  const QString folder = platform::Paths::expandTilde(item.savePath());
  // Does nothing for an empty save path or one that is not an existing folder.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  // A folder shown by the file manager opens as itself, with nothing selected in it.
  opener.revealInFolder(QFileInfo(folder).absoluteFilePath());
}

QStringList DownloadCompletionView::nameLines(const QString& text, const QFont& font, qreal width, int maxLines) {
  QString plain = text;
  for (QChar& c : plain) {
    // Control characters and line or paragraph separators become spaces, so the name lays out as a
    // single paragraph.
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  QStringList lines = wrapped(plain, font, width);
  // A name that already fits in maxLines is returned as wrapped.
  if (lines.size() <= maxLines) return lines;

  // Cut between characters as people see them (never inside a pair of code units or a cluster).
  QList<qsizetype> bounds;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, plain);
  // bounds holds every grapheme boundary, including 0 and the end. The loop stops when the finder
  // returns -1 past the end, so count is the number of clusters.
  for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) bounds.append(at);
  const qsizetype count = bounds.size() - 1;
  const QString ellipsis(QChar(0x2026));
  // Keeps kept clusters around an ellipsis: the head takes the larger half. With kept 5 the result
  // is the first 3 clusters, the ellipsis and the last 2.
  const auto shortened = [&](qsizetype kept) {
    const qsizetype head = (kept + 1) / 2;
    const qsizetype tail = kept / 2;
    return plain.left(bounds[head]) + ellipsis + plain.mid(bounds[count - tail]);
  };
  qsizetype low = 0;
  // A binary search for the most clusters whose shortened wrap still fits. high starts at count −
  // 1, so at least one cluster is always dropped. If nothing fits, best stays 0 and only the
  // ellipsis remains.
  qsizetype high = count - 1;
  qsizetype best = 0;
  while (low <= high) {
    const qsizetype kept = (low + high) / 2;
    if (wrapped(shortened(kept), font, width).size() <= maxLines) {
      best = kept;
      low = kept + 1;
    } else {
      high = kept - 1;
    }
  }
  return wrapped(shortened(best), font, width);
}

// ---- Geometry -----------------------------------------------------------------------------------

QRectF DownloadCompletionView::cardRect() { return QRectF((kWidth - kCardWidth) / 2.0, 0, kCardWidth, kHeight); }

QPainterPath DownloadCompletionView::cardShape() { return kit::roundedRect(cardRect(), kCompletionCardRadius); }

void DownloadCompletionView::setShadowsShown(bool shown) {
  shadowsShown_ = shown;
  update();
}

// The text column, centred in the card's height: header, name, size, then the buttons.
void DownloadCompletionView::layOut() {
  nameLines_ = nameLines(item_->fileName(), nameFont(), kTextWidth);
  const QFontMetricsF name(nameFont());
  // One line's height plus a line spacing for each further line, and an empty list counts as one
  // line. Two lines at height 16 and spacing 17 give 33.
  const qreal nameHeight = name.height() + (std::max<qsizetype>(nameLines_.size(), 1) - 1) * name.lineSpacing();
  const qreal buttonHeight = ModernButtonStyle::bodySize(open_->text()).height();
  const qreal block = headerHeight() + 6 + nameHeight + 6 + QFontMetricsF(sizeFont()).height() + 16 + buttonHeight;
  // The whole block is centred in the height and rounded to a whole point. The other tops follow
  // from it with the same gaps.
  headerTop_ = std::round((kHeight - block) / 2);
  nameTop_ = headerTop_ + headerHeight() + 6;
  sizeTop_ = nameTop_ + nameHeight + 6;
  buttonsTop_ = sizeTop_ + QFontMetricsF(sizeFont()).height() + 16;
  // Each button is sized before placement, because placing Close reads its width.
  for (ModernButton* button : {open_, folder_, close_}) button->resize(button->sizeHint());
  placeButtons();
}

void DownloadCompletionView::placeButtons() {
  const double p = buttons_.value();
  const QPointF card = cardRect().topLeft();
  // Buttons sit 10 lower at p 0 and rise into place as p reaches 1. The button room is subtracted
  // so that each button's body, not its widget, lines up with the text.
  const int top = static_cast<int>(std::lround(card.y() + buttonsTop_ + 10 * (1 - p))) - ModernButton::kRoom.top();
  const int left = static_cast<int>(std::lround(card.x() + kTextLeft)) - ModernButton::kRoom.left();
  open_->move(left, top);
  // Folder follows Open's body plus the 8 gap. Close is aligned to the right edge of the text
  // column.
  folder_->move(open_->x() + open_->bodyRect().width() + static_cast<int>(kButtonSpacing), top);
  const int right = static_cast<int>(std::lround(card.x() + kTextLeft + kTextWidth)) + ModernButton::kRoom.right();
  close_->move(right - close_->width(), top);
  for (ModernButton* button : {open_, folder_, close_}) button->setPaintOpacity(clamp01(p));
}

// ---- Coming on screen ---------------------------------------------------------------------------

void DownloadCompletionView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The entrance plays only on the first show. The decorations restart on every show and stop on
  // every hide.
  if (!showContent_) appear();
  successIcon_.start();
  softGlow_.start();
  neonBorder_.start();
}

void DownloadCompletionView::hideEvent(QHideEvent* event) {
  successIcon_.stop();
  softGlow_.stop();
  neonBorder_.stop();
  QWidget::hideEvent(event);
}

bool DownloadCompletionView::isAnimating() const {
  // Covers only the three endless decorations. isEntering covers the entrance values.
  return successIcon_.isRunning() || softGlow_.isRunning() || neonBorder_.isRunning();
}

bool DownloadCompletionView::isEntering() const {
  for (const kit::AnimatedValue* part : {&card_, &icon_, &tile_, &divider_, &header_, &name_, &size_, &buttons_}) {
    if (part->isAnimating()) return true;
  }
  return false;
}

void DownloadCompletionView::appear() {
  // The size is read when the view first appears, not when it is built.
  fileSize_ = loadFileSize(*item_);
  showContent_ = true;
  const kit::Timing spring = kit::Timing::spring(0.6, 0.7);
  // Delays stagger the parts: card at 0, badge 0.1, tile 0.2, divider and header 0.3, name 0.4,
  // size 0.5, buttons 0.6. When the card settles the effect is switched off, and the view then
  // paints directly.
  card_.animateTo(1.0, spring, [this] { entrance_->setEnabled(false); });
  icon_.animateTo(1.0, spring.delayed(0.1));
  tile_.animateTo(1.0, spring.delayed(0.2));
  divider_.animateTo(1.0, kit::Timing::easeInOut(0.4).delayed(0.3));
  header_.animateTo(1.0, kit::Timing::easeOut(0.4).delayed(0.3));
  name_.animateTo(1.0, kit::Timing::easeOut(0.4).delayed(0.4));
  size_.animateTo(1.0, kit::Timing::easeOut(0.4).delayed(0.5));
  buttons_.animateTo(1.0, kit::Timing::easeOut(0.4).delayed(0.6));
}

// ---- Painting -----------------------------------------------------------------------------------

void DownloadCompletionView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  // The shadows lie in the strips; a repaint of the card alone leaves them be.
  if (shadowsShown_ && !card.toAlignedRect().contains(event->rect())) {
    dropShadow_.draw(painter, cardShape(), withOpacity(Qt::black, 0.4), 30, QPointF(0, 15), true);
    cyanShadow_.draw(painter, cardShape(), withOpacity(SystemColor::cyan(), 0.3), 20, QPointF(0, 0), true);
  }

  // In bands of fewer rows than the painter hands to its thread pool: for a card this small the
  // hand-over costs more than the fill.
  constexpr int kBandRows = 48;
  const QRect dirty = event->rect() & card.toAlignedRect();
  // The dirty card area is painted in 48-row bands, each clipped. A 160-row area becomes bands of
  // 48, 48, 48 and 16.
  for (int top = dirty.top(); top <= dirty.bottom(); top += kBandRows) {
    painter.save();
    painter.setClipRect(QRect(dirty.left(), top, dirty.width(), std::min(kBandRows, dirty.bottom() + 1 - top)));
    paintCard(painter);
    painter.restore();
  }
}

void DownloadCompletionView::paintCard(QPainter& painter) {
  const QRectF card = cardRect();
  // The card's unchanging layers: gradient, material and light spot, cut to its rounded shape.
  painter.save();
  // The background is drawn in card-local coordinates and cut to the rounded shape by
  // clearOutside.
  painter.translate(card.topLeft());
  background_.draw(painter, card.size().toSize(), [&card](QPainter& p) {
    const QRectF local(QPointF(0, 0), card.size());
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(local, kit::diagonalGradient(local, {QColor::fromRgbF(0.10f, 0.10f, 0.15f),
                                                    QColor::fromRgbF(0.15f, 0.15f, 0.20f),
                                                    QColor::fromRgbF(0.08f, 0.08f, 0.12f)}));
    p.fillRect(local, withOpacity(Material::hudWindow(), 0.3));
    // The light spot above and left of the centre.
    const QPointF spot = local.center() + QPointF(-50, -100);
    p.save();
    p.setOpacity(0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::radialGradient(spot, 200, {withOpacity(SystemColor::blue(), 0.3),
                                               withOpacity(SystemColor::purple(), 0.2), QColor(0, 0, 0, 0)}));
    p.drawEllipse(spot, 200, 200);
    p.restore();
    kit::clearOutside(p, kit::roundedRect(local, kCompletionCardRadius), local);
  });
  painter.restore();
  // Order matters: the background, then the neon outline, then the soft glow, whose SourceAtop
  // needs the card underneath. The content and the badge come last, on top.
  neonBorder_.paint(painter, card);
  softGlow_.paint(painter, card);

  // Once every part is in place, the parts that never change again are one picture.
  if (isEntering()) {
    paintContent(painter, false);
  } else {
    painter.save();
    painter.translate(card.topLeft());
    content_.draw(painter, card.size().toSize(), [this, &card](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      // Moves back by the card corner, because paintContent works in view coordinates while the
      // picture starts at the card's corner.
      p.translate(-card.topLeft());
      paintContent(p, true);
    });
    painter.restore();
  }
  paintBadge(painter);
}

void DownloadCompletionView::paintBadge(QPainter& painter) {
  // With kBadgeTop 10 the badge centre is 70 right of and 50 below the card's corner.
  const QPointF badge = cardRect().topLeft() + QPointF(kIconCentreX, kBadgeTop + CompletionSuccessIcon::kSide / 2);
  const double p = icon_.value();
  if (p <= 0) return;
  painter.save();
  painter.setOpacity(clamp01(p));
  painter.translate(badge);
  // The badge grows from 0.8 to full size about its own centre as it fades in.
  painter.scale(0.8 + 0.2 * p, 0.8 + 0.2 * p);
  painter.translate(-badge);
  successIcon_.paint(painter, badge);
  painter.restore();
}

// The tile, the divider and the texts, each as far into view as its entrance has come (all in
// place for the kept picture).
void DownloadCompletionView::paintContent(QPainter& painter, bool inPlace) {
  const QPointF origin = cardRect().topLeft();
  const auto scaledAbout = [&painter](QPointF centre, qreal scale) {
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
  };
  // In place, every part counts as fully entered, whatever its value.
  const auto progress = [inPlace](const kit::AnimatedValue& part) { return inPlace ? 1.0 : part.value(); };

  // The file tile.
  const QRectF tile(origin.x() + kIconCentreX - kTileSide / 2, origin.y() + kBadgeTop + CompletionSuccessIcon::kSide + 12,
                    kTileSide, kTileSide);
  if (const double p = progress(tile_); p > 0) {
    painter.save();
    painter.setOpacity(clamp01(p));
    // The tile grows from 0.8 to full size about its centre, just below the badge with a 12 gap.
    scaledAbout(tile.center(), 0.8 + 0.2 * p);
    const QPainterPath shape = kit::roundedRect(tile, 12);
    tileShadow_.draw(painter, shape, withOpacity(SystemColor::blue(), 0.3), 8, QPointF(0, 4));
    painter.fillPath(shape, kit::diagonalGradient(tile, {SystemColor::cyan(), SystemColor::blue(), SystemColor::indigo()}));
    const qreal side = kit::symbolSide(20);
    kit::drawSymbol(painter, symbol_, QRectF(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side),
                    QBrush(Qt::white));
    painter.restore();
  }

  // The divider.
  if (const double p = progress(divider_); p > 0) {
    // The divider is 1 wide at x 120 and leaves 20 free at the top and bottom. Its gradient fades
    // to clear at both ends.
    const QRectF line(origin.x() + kDividerX, origin.y() + 20, 1, kHeight - 40);
    painter.save();
    painter.setOpacity(clamp01(p));
    painter.fillRect(line, kit::verticalGradient(line, {withOpacity(Qt::white, 0), withOpacity(Qt::white, 0.2),
                                                        withOpacity(SystemColor::cyan(), 0.4),
                                                        withOpacity(Qt::white, 0.2), withOpacity(Qt::white, 0)}));
    painter.restore();
  }

  // The text column: each line slides down into place as it fades in.
  const qreal left = origin.x() + kTextLeft;
  const auto line = [&](const kit::AnimatedValue& part, qreal top, const std::function<void(qreal)>& draw) {
    const double p = progress(part);
    if (p <= 0) return;
    painter.save();
    painter.setOpacity(clamp01(p));
    // Each line starts 10 below its place and settles as p reaches 1.
    draw(origin.y() + top - 10 * (1 - p));
    painter.restore();
  };
  line(header_, headerTop_, [&](qreal top) {
    const qreal height = headerHeight();
    const qreal side = kit::symbolSide(14);
    kit::drawSymbol(painter, QStringLiteral("arrow.down.circle.fill"), QRectF(left, top + (height - side) / 2, side, side),
                    QBrush(SystemColor::cyan()));
    painter.setFont(headerFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left + side + 8, top, kTextWidth - side - 8, height), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Download Completed"));
  });
  line(name_, nameTop_, [&](qreal top) {
    const QFontMetricsF metrics(nameFont());
    painter.setFont(nameFont());
    painter.setPen(Qt::white);
    for (qsizetype i = 0; i < nameLines_.size(); ++i) {
      // Lines step by the line spacing, the same step layOut used to reserve the name's height.
      painter.drawText(QRectF(left, top + static_cast<qreal>(i) * metrics.lineSpacing(), kTextWidth, metrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, nameLines_[i]);
    }
  });
  line(size_, sizeTop_, [&](qreal top) {
    painter.setFont(sizeFont());
    painter.setPen(withOpacity(Qt::white, 0.8));
    painter.drawText(QRectF(left, top, kTextWidth, QFontMetricsF(sizeFont()).height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fileSize_);
  });
}

// ---- Input --------------------------------------------------------------------------------------

void DownloadCompletionView::report(DownloadCompletionAction action) {
  // Nothing happens when no handler was given.
  if (onAction_) onAction_(action);
}

void DownloadCompletionView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The window manager moves the window; where it cannot, the window follows the pointer.
  if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove()) return;
  // Otherwise the pointer's offset from the window's corner is kept, so the window can follow the
  // pointer.
  dragOffset_ = event->globalPosition().toPoint() - window()->pos();
}

void DownloadCompletionView::mouseMoveEvent(QMouseEvent* event) {
  // Moves only while an offset exists and the left button is held, keeping the pointer at the same
  // spot on the window.
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) window()->move(event->globalPosition().toPoint() - *dragOffset_);
}

void DownloadCompletionView::mouseReleaseEvent(QMouseEvent* event) {
  // Clearing the offset stops later moves from dragging without a new press.
  dragOffset_.reset();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace ui
