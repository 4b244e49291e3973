/*
 * Builds the centred cards laid over the main window: the unified download dialog and the
 * incomplete-download question. The content functions turn view-model data into a
 * HeroDialogContent (texts, accent colour, badge symbol, button titles). HeroDialog lays that out
 * as a header (icon group, title, file name, size capsule, message) and an action area (primary
 * button, secondaries side by side, cancel), and wires each button to the matching callback in its
 * Actions. HeroDialog also paints the card's shadow, material and accent glow, the file icon with
 * its cached shadow and badge, and the primary button's shadow. addQuestionOverlays registers both
 * cards with the overlay host: each isShown reads the view model, and each makeContent builds a
 * new card from the current data.
 */
#include "ui/main/UnifiedDownloadDialog.h"

#include "sources/FileTypeDetection.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/OverlayHost.h"
#include "ui/main/card/CardTexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

using manager::DownloadManagerViewModel;
using DialogType = DownloadManagerViewModel::DialogType;
using IncompleteAnswer = DownloadManagerViewModel::IncompleteAnswer;
using FileType = model::DownloadItem::FileType;

// Room around the card for its shadow (black at 0.5, 60 points soft, 30 points down).
const QMargins kShadowRoom(70, 40, 70, 100);
// Used both to paint the card and to decide whether a click fell beside it.
constexpr qreal kCardRadius = 24;
constexpr int kIconGroupSide = 140;
constexpr int kIconSide = 100;
constexpr qreal kBadgeSide = 36;

// All translated strings of this file share the "UnifiedDownloadDialog" context.
QString translated(const char* text) { return QCoreApplication::translate("UnifiedDownloadDialog", text); }

QColor white(double opacity) { return withOpacity(QColor(255, 255, 255), opacity); }

// ---- The file name under the title: centred, at most two lines ----------------------------------

class FileNameLabel : public QWidget {
 public:
  FileNameLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("fileName"));
    font_ = kit::systemFont(14, QFont::Medium);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The label takes no clicks; they go to the widgets under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const QString& text() const { return text_; }
  // Wraps into the width left after 30 points on each side, keeping at most two lines.
  QStringList lines(int width) const { return wrappedLines(text_, font_, width - 2 * kPaddingX, 2); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // At least one line is reserved even for an empty name, for which wrappedLines returns no
    // lines. Two lines at a line spacing of 17.2 give ceil(34.4) = 35.
    return static_cast<int>(std::ceil(std::max<qsizetype>(1, lines(width).size()) * QFontMetricsF(font_).lineSpacing()));
  }
  QSize sizeHint() const override { return QSize(HeroDialog::kCardWidth, heightForWidth(HeroDialog::kCardWidth)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(SystemColor::secondary());
    const qreal lineHeight = QFontMetricsF(font_).lineSpacing();
    qreal y = 0;
    for (const QString& line : lines(width())) {
      // Each line is centred within its own band, one line spacing high.
      painter.drawText(QRectF(kPaddingX, y, width() - 2 * kPaddingX, lineHeight), Qt::AlignCenter, line);
      y += lineHeight;
    }
  }

 private:
  static constexpr int kPaddingX = 30;
  QString text_;
  QFont font_;
};

// The place of the icon group: 140 points square, the one piece of the header that gives way
// (drawn smaller) when a window too short for the whole card squeezes it, so that the texts under
// it keep their room and never slide under the icon.
class IconGroup : public QWidget {
 public:
  explicit IconGroup(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("icon"));
    setMaximumSize(kIconGroupSide, kIconGroupSide);
    // Fixed width, but the height may shrink from 140 down to the zero that minimumSizeHint
    // allows, so this is the one header piece a short window squeezes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return QSize(kIconGroupSide, kIconGroupSide); }
  QSize minimumSizeHint() const override { return QSize(kIconGroupSide, 0); }
};

// The size text on a faint capsule.
class SizeCapsule : public QWidget {
 public:
  SizeCapsule(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("fileSize"));
    font_ = kit::systemFont(11, QFont::DemiBold, kit::FontDesign::monospaced);
    const QFontMetricsF metrics(font_);
    // The text's advance plus 20 (10 points on each side) by the font's height plus 8.
    setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 20)),
                 static_cast<int>(std::ceil(metrics.height() + 8)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(kit::capsule(rect()), withOpacity(SystemColor::primary(), 0.06));
    painter.setFont(font_);
    painter.setPen(SystemColor::secondary());
    painter.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QFont font_;
};

// A soft shadow of a picture's own shape.
QPixmap pictureShadow(const QPixmap& picture, const QColor& color, int radius, QPoint* origin) {
  const qreal dpr = picture.devicePixelRatio();
  const int margin = 2 * radius;
  // The picture plus a margin of twice the radius on every side, in device pixels. A 100-point
  // icon at ratio 2 with radius 15 gives (100 + 60) × 2 = 320 pixels square.
  QImage image((picture.size() / dpr + QSize(2 * margin, 2 * margin)) * dpr, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.drawPixmap(QPointF(margin * dpr, margin * dpr), picture);
    // SourceIn keeps the picture's alpha and swaps its colours for an opaque copy of `color`. The
    // colour's own alpha is applied only after the blur, at 570.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor solid = color;
    solid.setAlpha(255);
    p.fillRect(image.rect(), solid);
  }
  // The blur radius is scaled to device pixels, so the softness looks the same at any ratio.
  kit::blurAlpha(image, static_cast<int>(std::lround(radius * dpr)));
  QImage shadow(image.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.fill(Qt::transparent);
  {
    QPainter p(&shadow);
    // The colour's alpha becomes the opacity: alpha 51 draws the silhouette at 0.2.
    p.setOpacity(color.alphaF());
    p.drawImage(0, 0, image);
  }
  QPixmap result = QPixmap::fromImage(shadow);
  result.setDevicePixelRatio(dpr);
  *origin = QPoint(-margin, -margin);
  return result;
}

// The kind of file the drawn icon stands for, from its type in the MIME database.
FileType iconKind(const QString& fileName) {
  // Only the name's extension is matched; the file's contents are never read.
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  const QString name = mime.name();
  const QString generic = mime.genericIconName();
  // The tests run from most to least specific, and the first match wins.
  if (name == QLatin1String("application/x-bittorrent")) return FileType::torrent;
  if (name.startsWith(QLatin1String("video/"))) return FileType::video;
  if (name.startsWith(QLatin1String("audio/"))) return FileType::audio;
  if (name.startsWith(QLatin1String("image/"))) return FileType::image;
  if (generic == QLatin1String("package-x-generic")) return FileType::compressed;
  if (generic == QLatin1String("application-x-executable")) return FileType::executable;
  if (name.startsWith(QLatin1String("text/")) || generic.startsWith(QLatin1String("x-office-"))) return FileType::document;
  // When the MIME data settles nothing, sources::detectFileType decides.
  return sources::detectFileType(fileName);
}

}  // namespace

// ---- Contents -------------------------------------------------------------------------------

QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
  QStringList lines;
  // Empty text or a width of zero or less yields no lines.
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  // A word wider than the line is still broken, mid-word.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // The line at index maxLines − 1 takes all the remaining text, elided at the right. With
    // maxLines 1, the whole text is elided onto one line; a maxLines of 0 or less never matches,
    // so the text wraps into as many lines as it needs.
    if (lines.size() == maxLines - 1) {
      // The last line allowed holds the rest, cut to fit.
      lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    // Trimming drops the spaces left at a wrap, which would otherwise pull the centred lines off
    // centre.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}


// The view model's dialog type chooses the titles, accent and badge. hasTertiaryAction adds a
// second secondary button only for downloadAlreadyExistsComplete.
HeroDialogContent unifiedDialogContent(DialogType type, const QString& fileName, const std::optional<QString>& fileSize,
                                       bool hasTertiaryAction) {
  HeroDialogContent c;
  c.fileName = fileName;
  c.fileSize = fileSize;
  c.cancel = translated("Cancel");
  switch (type) {
    case DialogType::fileAlreadyDownloaded:
      c.title = QStringLiteral("File Ready");
      c.message = QStringLiteral("The file has closely been downloaded and is ready for use.");
      c.accent = SystemColor::green();
      c.badgeSymbol = QStringLiteral("checkmark.circle.fill");
      c.primary = QStringLiteral("Open File");
      c.secondaries = {QStringLiteral("Download Again")};
      break;
    case DialogType::downloadAlreadyExists:
      c.title = QStringLiteral("Download Conflict");
      c.message = QStringLiteral("A download task for this file is currently in progress.");
      c.accent = SystemColor::orange();
      c.badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
      c.primary = QStringLiteral("Resume");
      c.secondaries = {QStringLiteral("Download Copy")};
      break;
    case DialogType::downloadAlreadyExistsComplete:
      c.title = QStringLiteral("Download Complete");
      c.message = QStringLiteral("You have already downloaded this file successfully.");
      c.accent = SystemColor::green();
      c.badgeSymbol = QStringLiteral("checkmark.circle.fill");
      c.primary = QStringLiteral("Open File");
      // The desktop has no Finder: the button names the folder (it opens none either way).
      c.secondaries = {QStringLiteral("Show in Folder")};
      // The position of this title matches the tertiary callback, which addQuestionOverlays pushes
      // second.
      if (hasTertiaryAction) c.secondaries << QStringLiteral("Download Again");
      break;
  }
  return c;
}

HeroDialogContent incompleteQuestionContent(const DownloadManagerViewModel::IncompleteDownloadQuestion& question) {
  HeroDialogContent c;
  c.title = question.message;
  c.message = question.informativeText;
  c.fileName = question.item ? question.item->fileName() : QString();
  c.accent = SystemColor::orange();
  c.badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
  // The first answer is the default, the last one cancels, those between stand side by side.
  const QStringList& buttons = question.buttons;
  // With buttons [Resume, Start Over, New Name, Cancel], the primary is Resume, the secondaries
  // are Start Over and New Name, and Cancel cancels. With [A, B], A is primary and B cancels. With
  // [A], the cancel title falls back to the translated "Cancel". An empty list leaves the primary
  // title empty.
  c.primary = buttons.value(0);
  c.secondaries = buttons.size() > 2 ? buttons.mid(1, buttons.size() - 2) : QStringList();
  c.cancel = buttons.size() > 1 ? buttons.last() : translated("Cancel");
  // Here Return presses the primary; the unified dialog leaves it false.
  c.returnPressesPrimary = true;
  return c;
}

// ---- File icons -------------------------------------------------------------------------------

QStringList fileIconNames(const QString& fileName) {
  const QStringList generic{QStringLiteral("application-x-generic"), QStringLiteral("text-x-generic")};
  // A name with no suffix gets the generic icons without a MIME lookup.
  if (QFileInfo(fileName).suffix().isEmpty()) return generic;
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  // An unknown extension, which resolves to the default MIME type, also gets the generic icons.
  if (!mime.isValid() || mime.isDefault()) return generic;
  QStringList names{mime.iconName(), mime.genericIconName()};
  // Empty and repeated names are dropped, so the theme lookup tries each name once.
  names.removeAll(QString());
  names.removeDuplicates();
  return names;
}

QPixmap drawnFileIcon(const QString& fileName, int side, qreal dpr) {
  QPixmap pixmap(QSize(side, side) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = side;
  // For a side of 100, the page spans x 14 to 86 and y 4 to 96, the fold is 21.6 and the corner
  // radius is 5.
  const QRectF page(s * 0.14, s * 0.04, s * 0.72, s * 0.92);
  const qreal fold = page.width() * 0.3;
  const qreal r = s * 0.05;
  // The outline starts after the rounded top-left corner, cuts the top-right corner diagonally for
  // the fold, and rounds the other three corners with quadratic curves.
  QPainterPath outline;
  outline.moveTo(page.left() + r, page.top());
  outline.lineTo(page.right() - fold, page.top());
  outline.lineTo(page.right(), page.top() + fold);
  outline.lineTo(page.right(), page.bottom() - r);
  outline.quadTo(page.right(), page.bottom(), page.right() - r, page.bottom());
  outline.lineTo(page.left() + r, page.bottom());
  outline.quadTo(page.left(), page.bottom(), page.left(), page.bottom() - r);
  outline.lineTo(page.left(), page.top() + r);
  outline.quadTo(page.left(), page.top(), page.left() + r, page.top());
  p.fillPath(outline, kit::verticalGradient(page, {QColor(252, 252, 253), QColor(226, 226, 232)}));
  // The stroke is at least 1 point and widens by one point per 100 points of side.
  p.setPen(QPen(QColor(0, 0, 0, 46), std::max(1.0, s / 100)));
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
  // The folded flap: a triangle under the diagonal cut, with its inner corner rounded.
  QPainterPath corner;
  corner.moveTo(page.right() - fold, page.top());
  corner.lineTo(page.right() - fold, page.top() + fold - r);
  corner.quadTo(page.right() - fold, page.top() + fold, page.right() - fold + r, page.top() + fold);
  corner.lineTo(page.right(), page.top() + fold);
  corner.closeSubpath();
  p.fillPath(corner, kit::diagonalGradient(QRectF(page.right() - fold, page.top(), fold, fold),
                                           {QColor(205, 205, 212), QColor(238, 238, 242)}));
  p.drawPath(corner);

  const FileType kind = iconKind(fileName);
  const QColor color = card::typeColor(kind);
  const QString extension = QFileInfo(fileName).suffix().toUpper();
  const qreal symbolSide = s * 0.34;
  // The symbol sits in the page's middle when there is no extension; otherwise it is raised to 44%
  // of the page's height to clear the extension band at 70%.
  const qreal symbolY = extension.isEmpty() ? page.center().y() : page.top() + page.height() * 0.44;
  kit::drawSymbol(p, card::typeSymbol(kind),
                  QRectF(page.center().x() - symbolSide / 2, symbolY - symbolSide / 2, symbolSide, symbolSide), color);
  if (!extension.isEmpty()) {
    const QFont font = kit::systemFont(s * 0.13, QFont::Bold);
    const QRectF band(page.left() + s * 0.06, page.top() + page.height() * 0.7, page.width() - s * 0.12, s * 0.17);
    p.setFont(font);
    p.setPen(withOpacity(color, 0.9));
    p.drawText(band, Qt::AlignCenter, QFontMetricsF(font).elidedText(extension, Qt::ElideRight, band.width()));
  }
  return pixmap;
}

QPixmap nativeFileIcon(const QString& fileName, int side, qreal dpr) {
  // Theme icons are tried in the order of fileIconNames, and the first one that yields a pixmap
  // wins; otherwise the page is drawn.
  for (const QString& name : fileIconNames(fileName)) {
    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) continue;
    QPixmap pixmap = icon.pixmap(QSize(side, side), dpr);
    if (!pixmap.isNull()) return pixmap;
  }
  return drawnFileIcon(fileName, side, dpr);
}

// ---- Buttons ----------------------------------------------------------------------------------

HeroButton::HeroButton(const QString& text, Role role, const kit::AnimationSwitch& performance, QWidget* parent)
    : kit::Button(text, role, parent), hover_(this, performance, 0.0, [this] { update(); }) {
  // The hover value runs from 0 to 1 and repaints the button at each step of its animation.
  setTextFont(role == Role::primary ? kit::systemFont(15, QFont::DemiBold) : kit::systemFont(13, QFont::Medium));
  // The Ignored horizontal policy lets the layout give the button any width; the secondaries share
  // their row equally by stretch.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize HeroButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int padding = role() == Role::primary ? 14 : 12;
  // The text's advance plus 24; the primary adds an 8-point gap and the arrow. The height is the
  // font's height plus twice the padding (14 for the primary, 12 for the others).
  int width = metrics.horizontalAdvance(text()) + 24;
  if (role() == Role::primary) width += 8 + kit::symbolSide(14);
  return QSize(width, metrics.height() + 2 * padding);
}

// A minimum width of 0 lets a row shrink; paintEvent then elides the text.
QSize HeroButton::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void HeroButton::enterEvent(QEnterEvent* event) {
  kit::Button::enterEvent(event);
  hover_.animateTo(1.0, kit::Timing::easeInOut(0.2));
}

void HeroButton::leaveEvent(QEvent* event) {
  kit::Button::leaveEvent(event);
  hover_.animateTo(0.0, kit::Timing::easeInOut(0.2));
}

void HeroButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) p.setOpacity(0.8);
  const QRectF body = rect();
  const bool primary = role() == Role::primary;
  // Inset half a point for a crisp 1-point border; the corner radius is 14 for the primary and 12
  // for the others.
  const QPainterPath shape = kit::roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), primary ? 14 : 12);
  QColor textColor = SystemColor::primary();
  if (primary) {
    const QColor blue = SystemColor::blue();
    p.fillPath(shape, kit::verticalGradient(body, {blue, withOpacity(blue, 0.8)}));
    p.setPen(QPen(white(0.2), 1));
    textColor = Qt::white;
  } else {
    // The secondary fill rises from 5% to 8% as the hover value goes from 0 to 1.
    p.fillPath(shape, withOpacity(SystemColor::primary(), 0.05 + 0.03 * hover_.value()));
    p.setPen(QPen(withOpacity(SystemColor::primary(), 0.1), 1));
  }
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  if (hasFocus()) {
    p.setPen(QPen(primary ? white(0.7) : withOpacity(SystemColor::accent(), 0.8), 2));
    p.drawPath(kit::roundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), primary ? 13 : 11));
  }

  const QFontMetricsF metrics(font());
  const qreal arrow = primary ? kit::symbolSide(14) : 0;
  const qreal gap = primary ? 8 : 0;
  // The text is capped so that it, the gap and the arrow leave at least 8 points on each side, and
  // the three are centred as one group. In a body 300 wide, text 80 wide with a gap of 8 and an
  // arrow of 14 starts at x = 150 − 51 = 99.
  const qreal textWidth = std::min(metrics.horizontalAdvance(text()), body.width() - 16 - arrow - gap);
  const qreal x = body.center().x() - (textWidth + gap + arrow) / 2;
  p.setFont(font());
  p.setPen(textColor);
  p.drawText(QRectF(x, body.top(), textWidth + 1, body.height()), Qt::AlignLeft | Qt::AlignVCenter,
             metrics.elidedText(text(), Qt::ElideRight, textWidth + 1));
  if (primary) {
    kit::drawSymbol(p, QStringLiteral("arrow.right"),
                    QRectF(x + textWidth + gap, body.center().y() - arrow / 2, arrow, arrow), textColor);
  }
}

// ---- The card ---------------------------------------------------------------------------------

HeroDialog::HeroDialog(const HeroDialogContent& content, Actions actions, const kit::AnimationSwitch& performance,
                       QWidget* parent)
    : QWidget(parent), content_(content), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("heroDialog"));
  // The room of the shadow above and below the card gives way before the card does, so that a
  // short window squeezes the card only once the card alone fills it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kShadowRoom.left(), 0, kShadowRoom.right(), 0);
  outer->setSpacing(0);
  // The top and bottom spacers (40 and 100 points, sized by kShadowRoom) have the Maximum policy,
  // so they shrink to zero before the card does.
  outer->addSpacerItem(new QSpacerItem(0, kShadowRoom.top(), QSizePolicy::Minimum, QSizePolicy::Maximum));
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("card"));
  card_->setFixedWidth(kCardWidth);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(buildActions(performance));
  outer->addWidget(card_);
  outer->addSpacerItem(new QSpacerItem(0, kShadowRoom.bottom(), QSizePolicy::Minimum, QSizePolicy::Maximum));
  // The card's width plus 70 points of shadow room on each side.
  setFixedWidth(kCardWidth + kShadowRoom.left() + kShadowRoom.right());
}

QWidget* HeroDialog::buildHeader() {
  header_ = new QWidget(card_);
  auto* column = new QVBoxLayout(header_);
  // 40 points above the icon group and 30 below the message.
  column->setContentsMargins(0, 40, 0, 30);
  column->setSpacing(0);
  iconGroup_ = new IconGroup(header_);
  column->addWidget(iconGroup_, 0, Qt::AlignHCenter);
  column->addSpacing(24);

  auto* title = kit::makeLabel(content_.title, kit::systemFont(22, QFont::Bold, kit::FontDesign::rounded),
                               SystemColor::primary(), header_);
  title->setObjectName(QStringLiteral("title"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  title->setContentsMargins(24, 0, 24, 0);
  column->addWidget(title);
  column->addSpacing(8);
  column->addWidget(new FileNameLabel(content_.fileName, header_));
  // The size capsule and the 10 points above it appear only when a size is known.
  if (content_.fileSize) {
    column->addSpacing(8 + 2);
    column->addWidget(new SizeCapsule(*content_.fileSize, header_), 0, Qt::AlignHCenter);
  }
  column->addSpacing(8);
  auto* message = kit::makeLabel(content_.message, kit::systemFont(13),
                                 withOpacity(SystemColor::secondary(), 0.8), header_);
  message->setObjectName(QStringLiteral("message"));
  message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  message->setWordWrap(true);
  message->setContentsMargins(40, 12, 40, 0);
  column->addWidget(message);
  return header_;
}

QWidget* HeroDialog::buildActions(const kit::AnimationSwitch& performance) {
  auto* area = new QWidget(card_);
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(24, 0, 24, 30);
  column->setSpacing(16);
  primary_ = new HeroButton(content_.primary, kit::Button::Role::primary, performance, area);
  primary_->setObjectName(QStringLiteral("primary"));
  primary_->setDefault(content_.returnPressesPrimary);
  connect(primary_, &QAbstractButton::clicked, this, [this] {
    // An unset callback makes its button do nothing.
    if (actions_.primary) actions_.primary();
  });
  column->addWidget(primary_);

  auto* lower = new QVBoxLayout;
  lower->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  for (qsizetype i = 0; i < content_.secondaries.size(); ++i) {
    auto* button = new HeroButton(content_.secondaries[i], kit::Button::Role::secondary, performance, area);
    button->setObjectName(QStringLiteral("secondary%1").arg(i + 1));
    connect(button, &QAbstractButton::clicked, this, [this, i] {
      // Each secondary button calls the callback at its own index, so a title without a matching
      // callback gives an inert button.
      if (static_cast<size_t>(i) < actions_.secondaries.size() && actions_.secondaries[static_cast<size_t>(i)]) {
        actions_.secondaries[static_cast<size_t>(i)]();
      }
    });
    secondaries_ << button;
    row->addWidget(button, 1);
  }
  lower->addLayout(row);
  cancel_ = new kit::Button(content_.cancel, kit::Button::Role::plain, area);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setTextFont(kit::systemFont(11, QFont::Medium));
  cancel_->setPadding(QMargins(12, 4, 12, 4));
  cancel_->setCancel(true);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (actions_.cancel) actions_.cancel();
  });
  lower->addSpacing(4);
  lower->addWidget(cancel_, 0, Qt::AlignHCenter);
  column->addLayout(lower);
  return area;
}

// The card is a direct child of the dialog, so its geometry is already in the dialog's
// coordinates.
QRectF HeroDialog::cardRect() const { return QRectF(card_->geometry()); }

void HeroDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  const QPainterPath shape = kit::roundedRect(card, kCardRadius);
  cardShadow_.draw(p, shape, QColor(0, 0, 0, 128), 60, QPointF(0, 30), true);

  p.save();
  p.setClipPath(shape);
  // The popover material over the window's colour, tinted once more with it.
  p.fillPath(shape, SystemColor::windowBackground());
  p.fillPath(shape, Material::popover());
  p.fillPath(shape, withOpacity(SystemColor::windowBackground(), 0.5));
  // The glow of the accent colour from the top edge of its 280-point frame, 50 points above the
  // header's middle.
  const QRectF header(card.topLeft() + header_->pos(), header_->size());
  // A 280-point frame centred on the header's middle, then raised 50 points. The glow spreads 300
  // points from the middle of the frame's top edge and fades to transparent.
  const QRectF frame(card.left(), header.top() + (header.height() - 280) / 2 - 50, card.width(), 280);
  p.fillRect(frame, kit::radialGradient(QPointF(frame.center().x(), frame.top()), 300,
                                        {withOpacity(content_.accent, 0.15), withOpacity(content_.accent, 0)}));
  p.restore();
  p.setPen(QPen(white(0.15), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(kit::roundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius));

  // The icon group sits inside the header inside the card, so its place is mapped into the
  // dialog's coordinates.
  paintIconGroup(p, QRectF(iconGroup_->mapTo(this, QPoint(0, 0)), iconGroup_->size()));
  const QRectF primary(primary_->mapTo(this, QPoint(0, 0)), primary_->size());
  // Painted on the dialog, so the primary button's blue shadow lies under the button, which paints
  // after its parent.
  primaryShadow_.draw(p, kit::roundedRect(primary, 14), withOpacity(SystemColor::blue(), 0.3), 10, QPointF(0, 5), true);
}

void HeroDialog::paintIconGroup(QPainter& p, const QRectF& place) {
  // A squeezed group is the whole group drawn smaller, in the middle of its place.
  const qreal side = std::min(place.width(), place.height());
  // A group squeezed to nothing draws nothing.
  if (side <= 0) return;
  p.save();
  // The group is scaled about its place's centre: a place of 140 by 70 gives side 70 and a scale
  // of 0.5.
  if (side < kIconGroupSide) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(place.center());
    p.scale(side / kIconGroupSide, side / kIconGroupSide);
    p.translate(-place.center());
  }
  const QRectF group(place.center().x() - kIconGroupSide / 2.0, place.center().y() - kIconGroupSide / 2.0,
                     kIconGroupSide, kIconGroupSide);
  p.setPen(Qt::NoPen);
  p.setBrush(white(0.05));
  p.drawEllipse(group);

  const qreal dpr = devicePixelRatioF();
  const QRectF icon(group.center().x() - kIconSide / 2.0, group.center().y() - kIconSide / 2.0, kIconSide, kIconSide);
  // The icon and its shadow are cached and rebuilt only when the device pixel ratio changes, as on
  // a move to another screen.
  if (icon_.isNull() || icon_.devicePixelRatio() != dpr) {
    icon_ = nativeFileIcon(content_.fileName, kIconSide, dpr);
    iconShadow_ = pictureShadow(icon_, QColor(0, 0, 0, 51), 15, &iconShadowOrigin_);
  }
  // The shadow's origin of (−30, −30) for radius 15, moved 10 points down.
  p.drawPixmap(icon.topLeft() + iconShadowOrigin_ + QPointF(0, 10), iconShadow_);
  p.drawPixmap(icon.topLeft(), icon_);

  // The badge in the icon's bottom-right corner, moved 4 points out of it.
  const QRectF badge(icon.right() - kBadgeSide + 4, icon.bottom() - kBadgeSide + 4, kBadgeSide, kBadgeSide);
  QPainterPath circle;
  circle.addEllipse(badge);
  badgeShadow_.draw(p, circle, withOpacity(content_.accent, 0.4), 6, QPointF(0, 3));
  p.setPen(Qt::NoPen);
  p.setBrush(content_.accent);
  p.drawEllipse(badge);
  const qreal symbol = kit::symbolSide(20);
  kit::drawSymbol(p, content_.badgeSymbol,
                  QRectF(badge.center().x() - symbol / 2, badge.center().y() - symbol / 2, symbol, symbol), Qt::white);
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(badge);
  p.restore();
}

void HeroDialog::mousePressEvent(QMouseEvent* event) {
  // Both mouse handlers accept their events, so clicks on the dialog never reach the widgets
  // behind it.
  event->accept();
  pressedBeside_ = event->button() == Qt::LeftButton &&
                   !kit::roundedRect(cardRect(), kCardRadius).contains(event->position());
}

void HeroDialog::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Only a left press and a left release both beside the card's rounded shape count. The exchange
  // clears the flag on every release, so a later release cannot reuse an old press.
  const bool beside = std::exchange(pressedBeside_, false) && event->button() == Qt::LeftButton &&
                      !kit::roundedRect(cardRect(), kCardRadius).contains(event->position());
  if (beside && actions_.backdrop) {
    const auto backdrop = actions_.backdrop;  // the action may remove this dialog
    backdrop();
  }
}

// ---- In the main window -----------------------------------------------------------------------

void addQuestionOverlays(kit::OverlayHost& overlays, DownloadManagerViewModel& vm) {
  const kit::OverlayTransition enter{0.9, 0.0, 20, kit::Timing::spring(0.5, 0.7)};
  const kit::OverlayTransition exit{0.9, 0.0, 20, kit::Timing::easeOut(0.2)};
  const auto& performance = overlays.performance();

  kit::Overlay dialog;
  dialog.name = QStringLiteral("unifiedDownloadDialog");
  dialog.z = 4;
  // makeContent dereferences the info unchecked, so it must run only while this predicate holds.
  dialog.isShown = [&vm] { return vm.showUnifiedDownloadDialog() && vm.unifiedDialogInfo().has_value(); };
  dialog.makeContent = [&vm, &performance]() -> QWidget* {
    const auto& info = *vm.unifiedDialogInfo();
    // Only the complete-download conflict gets the third button and its callback.
    const bool hasTertiary = info.type == DialogType::downloadAlreadyExistsComplete;
    HeroDialog::Actions actions;
    actions.primary = [&vm] { vm.handleUnifiedDialogPrimaryAction(); };
    actions.secondaries.push_back([&vm] { vm.handleUnifiedDialogSecondaryAction(); });
    if (hasTertiary) actions.secondaries.push_back([&vm] { vm.handleUnifiedDialogTertiaryAction(); });
    actions.cancel = [&vm] { vm.handleUnifiedDialogCancel(); };
    // A click beside the card inside the dialog answers like Cancel.
    actions.backdrop = actions.cancel;
    return new HeroDialog(unifiedDialogContent(info.type, info.fileName, info.fileSize, hasTertiary),
                          std::move(actions), performance);
  };
  // The backdrop is black at alpha 102, about 40%.
  dialog.backdrop = {QColor(0, 0, 0, 102)};
  // A click beside the dialog answers Cancel, as Esc does; Return presses nothing.
  dialog.onBackdropClick = [&vm] { vm.handleUnifiedDialogCancel(); };
  dialog.onEscape = [&vm] { vm.handleUnifiedDialogCancel(); };
  dialog.enter = enter;
  dialog.exit = exit;
  overlays.add(std::move(dialog));

  kit::Overlay question;
  question.name = QStringLiteral("incompleteDownloadQuestion");
  question.z = 19;
  question.isShown = [&vm] { return vm.showIncompleteDownloadQuestion() && vm.incompleteDownloadQuestion().has_value(); };
  question.makeContent = [&vm, &performance]() -> QWidget* {
    // Builds one callback per answer, each holding its answer by value.
    auto answer = [&vm](IncompleteAnswer a) { return [&vm, a] { vm.answerIncompleteDownloadQuestion(a); }; };
    HeroDialog::Actions actions;
    actions.primary = answer(IncompleteAnswer::resume);
    // These two callbacks line up with the secondary titles when the question has four buttons;
    // with fewer titles the extra callbacks are never reached.
    actions.secondaries = {answer(IncompleteAnswer::startOver), answer(IncompleteAnswer::newName)};
    actions.cancel = answer(IncompleteAnswer::cancel);
    return new HeroDialog(incompleteQuestionContent(*vm.incompleteDownloadQuestion()), std::move(actions), performance);
  };
  question.backdrop = {QColor(0, 0, 0, 102)};
  // Like an alert: Esc cancels, Return resumes, a click beside it does nothing.
  question.onEscape = [&vm] { vm.answerIncompleteDownloadQuestion(IncompleteAnswer::cancel); };
  question.enter = enter;
  question.exit = exit;
  overlays.add(std::move(question));
}

}  // namespace ui
