/*
 * Builds the quality sheet: a header with a title and a close button over four body widgets (a
 * fetching spinner, a processing spinner, a scrolling list of QualityRow buttons, and an empty
 * notice with a retry button), of which refresh keeps one visible. Each `changed` signal of the
 * view model runs refresh. It derives the state with qualitySheetState and rebuilds the rows only
 * when some text of the quality list differs from the one shown. It also copies the processing
 * message and shows or hides the close button. The sheet writes nothing to the view model itself:
 * row clicks, close and retry all go through QualitySelectionFlow. paintCard draws a darker header
 * band between the card's fill and its outline.
 */
#include "ui/sources/QualitySelectionView.h"

#include "manager/DownloadManagerViewModel.h"
#include "sources/video/QualitySelectionFlow.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScrollBars.h"
#include "ui/sources/AddControls.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace ui {
namespace {

// The sheet's own dark panel.
QColor panelColor() { return kit::colorFromHex(u"1A1A1A"); }

// Zero padding lets the header row and the body states set their own insets; the zero shadow
// offset spreads the shadow evenly on all sides.
kit::CardStyle sheetStyle() {
  kit::CardStyle style;
  style.radius = 12;
  style.fill = panelColor();
  style.stroke = withOpacity(Qt::white, 0.2);
  style.strokeWidth = 1;
  style.shadow = QColor(0, 0, 0, 84);  // black at 0.33
  style.shadowRadius = 20;
  style.shadowOffset = QPointF(0, 0);
  style.padding = QMargins();
  return style;
}

constexpr int kDefaultPadding = 16;

// Every text field of the two records, not only the identity.
bool sameTexts(const std::vector<model::YtdownQuality>& a, const std::vector<model::YtdownQuality>& b) {
  // The four-iterator std::equal also compares lengths, so a list that gained or lost an entry
  // counts as different even when the shared entries match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.mediaUrl == y.mediaUrl && x.mediaRes == y.mediaRes && x.mediaQuality == y.mediaQuality &&
           x.mediaFileSize == y.mediaFileSize;
  });
}

// A state of the body: its content centred in a column of fixed height.
QWidget* waitingState(const kit::AnimationSwitch& performance, QLabel* text, QWidget* parent) {
  // Stretches above and below centre the spinner and the text vertically in the fixed kStateHeight
  // column. The label is reparented into the state, so a label the caller keeps (processingLabel_)
  // stays valid and is owned by the state.
  auto* state = new QWidget(parent);
  state->setFixedHeight(QualitySelectionView::kStateHeight);
  auto* column = new QVBoxLayout(state);
  column->setContentsMargins(kDefaultPadding, 0, kDefaultPadding, 0);
  column->setSpacing(12);
  column->addStretch(1);
  column->addWidget(new Spinner(performance, 26, SystemColor::blue(), state), 0, Qt::AlignHCenter);
  text->setParent(state);
  text->setAlignment(Qt::AlignHCenter);
  text->setWordWrap(true);
  column->addWidget(text);
  column->addStretch(1);
  return state;
}

// One line of plain text in `rect`, cut with an ellipsis when it is too long.
void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment) {
  // Eliding to the rect's width keeps long text inside its box. TextSingleLine stops newlines in
  // the service's text from opening a second line.
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  painter.drawText(rect, alignment | Qt::TextSingleLine, metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

}  // namespace

// The order of the tests sets precedence: fetching wins over processing, and both hide a list that
// is already filled. For example, (true, true, true) gives fetching, and (false, false, false)
// gives empty.
QualitySheetState qualitySheetState(bool isFetchingQualities, bool isProcessingYtdown, bool hasQualities) {
  if (isFetchingQualities) return QualitySheetState::fetching;
  if (isProcessingYtdown) return QualitySheetState::processing;
  return hasQualities ? QualitySheetState::list : QualitySheetState::empty;
}

// ---- QualityRow ---------------------------------------------------------------------------------

namespace {
QFont resolutionFont() { return kit::systemFont(14, QFont::Medium); }
QFont qualityFont() { return kit::systemFont(11); }
QFont badgeFont() { return kit::systemFont(12); }
constexpr int kLineGap = 2;
constexpr QMarginsF kBadgePadding{8, 4, 8, 4};
}  // namespace

QualityRow::QualityRow(const model::YtdownQuality& quality, QWidget* parent)
    : QAbstractButton(parent), quality_(quality) {
  setObjectName(QStringLiteral("qualityRow"));
  // A row with no resolution text uses the quality text as its button text. The accessible name
  // carries all the texts, and the size only when the service gave one.
  setText(quality.mediaRes.isEmpty() ? quality.mediaQuality : quality.mediaRes);
  setAccessibleName(quality.mediaRes + QLatin1Char(' ') + quality.mediaQuality +
                    (quality.mediaFileSize ? QLatin1Char(' ') + *quality.mediaFileSize : QString()));
  setCursor(Qt::PointingHandCursor);
  // Tab focus only, so a mouse click does not take focus, and the focus ring painted below appears
  // only for keyboard navigation.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The width is the body width less the list's side margins: 350 − 2·16 = 318. The height is the
// two text lines plus the gap plus padding on both sides. If the lines are 17 and 13 points tall,
// that is 17 + 2 + 13 = 32, plus 20, giving 52.
QSize QualityRow::sizeHint() const {
  const qreal lines = QFontMetricsF(resolutionFont()).height() + kLineGap + QFontMetricsF(qualityFont()).height();
  return QSize(QualitySelectionView::kBodyWidth - 2 * kDefaultPadding,
               static_cast<int>(std::ceil(lines)) + 2 * kPadding);
}

void QualityRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1-point outline on the pixel grid.
  const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = kit::roundedRect(body, 8);
  // Fill opacity goes from 0.1 while pressed, to 0.08 while hovered, to 0.05 at rest.
  painter.fillPath(shape, withOpacity(Qt::white, isDown() ? 0.1 : (hovered_ ? 0.08 : 0.05)));
  painter.setPen(QPen(withOpacity(Qt::white, 0.1), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  if (hasFocus()) {
    painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
    // The focus ring sits one point inside the outline, with radius 7 so it follows the outer
    // 8-point curve.
    painter.drawPath(kit::roundedRect(body.adjusted(1, 1, -1, -1), 7));
  }

  const QRectF inner = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
  qreal right = inner.right();
  if (quality_.mediaFileSize) {
    const QFontMetricsF metrics(badgeFont());
    // The badge's text width is capped at half the inner width, so a long size text is elided
    // instead of crowding out the resolution. With an inner width of 298, the text gets at most
    // 149, plus 16 of padding.
    const qreal width = std::min(metrics.horizontalAdvance(*quality_.mediaFileSize), inner.width() / 2) +
                        kBadgePadding.left() + kBadgePadding.right();
    const qreal height = metrics.height() + kBadgePadding.top() + kBadgePadding.bottom();
    const QRectF badge(inner.right() - width, inner.center().y() - height / 2, width, height);
    painter.fillPath(kit::roundedRect(badge, 4), withOpacity(SystemColor::blue(), 0.1));
    drawText(painter, badge.marginsRemoved(kBadgePadding), *quality_.mediaFileSize, badgeFont(), SystemColor::blue(),
             Qt::AlignCenter);
    // The texts end 8 points left of the badge.
    right = badge.left() - 8;
  }
  const QRectF texts(inner.left(), inner.top(), std::max<qreal>(0, right - inner.left()), inner.height());
  const qreal resHeight = QFontMetricsF(resolutionFont()).height();
  const qreal qualityHeight = QFontMetricsF(qualityFont()).height();
  // Without a resolution, only the quality text is drawn, as one line centred vertically.
  if (quality_.mediaRes.isEmpty()) {
    drawText(painter, texts, quality_.mediaQuality, qualityFont(), SystemColor::gray(), Qt::AlignLeft | Qt::AlignVCenter);
    return;
  }
  // The two lines plus their gap are centred as one block.
  const qreal top = texts.center().y() - (resHeight + kLineGap + qualityHeight) / 2;
  drawText(painter, QRectF(texts.left(), top, texts.width(), resHeight), quality_.mediaRes, resolutionFont(), Qt::white,
           Qt::AlignLeft | Qt::AlignVCenter);
  drawText(painter, QRectF(texts.left(), top + resHeight + kLineGap, texts.width(), qualityHeight),
           quality_.mediaQuality, qualityFont(), SystemColor::gray(), Qt::AlignLeft | Qt::AlignVCenter);
}

void QualityRow::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  // hovered_ only feeds the fill opacity in paintEvent; update repaints it.
  hovered_ = true;
  update();
}

void QualityRow::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  update();
}

// ---- QualitySelectionView ----------------------------------------------------------------------

QualitySelectionView::QualitySelectionView(manager::DownloadManagerViewModel& viewModel,
                                           sources::QualitySelectionFlow& flow,
                                           const kit::AnimationSwitch& performance, QWidget* parent)
    : kit::CardFrame(sheetStyle(), parent), viewModel_(viewModel), flow_(flow) {
  setObjectName(QStringLiteral("qualitySelectionView"));
  // The fixed width adds the shadow's room on both sides, so the card itself stays kBodyWidth
  // wide.
  setFixedWidth(kBodyWidth + shadowRoom().left() + shadowRoom().right());
  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);
  // SetMinimumSize makes the sheet follow its layout's minimum. Hiding a state or changing the
  // list's fixed height therefore changes the sheet's height.
  column->setSizeConstraint(QLayout::SetMinimumSize);

  // Header: the title and, unless a quality is being prepared, the close button.
  header_ = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(kDefaultPadding, 12, 12, 12);
  headerRow->addWidget(kit::makeLabel(tr("Select Quality"), kit::systemFont(13, QFont::DemiBold), Qt::white, header_));
  headerRow->addStretch(1);
  ButtonLook closeLook;
  closeLook.text = SystemColor::gray();
  closeLook.symbol = QStringLiteral("xmark");
  closeLook.symbolPoints = 13;
  closeLook.padding = QMargins(4, 4, 4, 4);
  closeLook.radius = 5;
  closeButton_ = new PaintedButton(QString(), closeLook, header_);
  closeButton_->setObjectName(QStringLiteral("close"));
  closeButton_->setToolTip(tr("Close"));
  closeButton_->setCancel(true);
  closeButton_->setCursor(Qt::PointingHandCursor);
  connect(closeButton_, &QAbstractButton::clicked, this, &QualitySelectionView::close);
  // The row keeps its height while the button is away.
  QSizePolicy keep = closeButton_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  closeButton_->setSizePolicy(keep);
  headerRow->addWidget(closeButton_);
  column->addWidget(header_);

  // Body: one of the four states, 350 points wide.
  auto* fetchingText = kit::makeLabel(tr("Fetching qualities..."), kit::systemFont(13), SystemColor::secondary());
  fetching_ = waitingState(performance, fetchingText, this);
  fetching_->setObjectName(QStringLiteral("fetching"));
  processingLabel_ = kit::makeLabel(QString(), kit::systemFont(13), Qt::white);
  processingLabel_->setObjectName(QStringLiteral("processingText"));
  // processingLabel_ is kept so refresh can replace the text under the second spinner.
  processing_ = waitingState(performance, processingLabel_, this);
  processing_->setObjectName(QStringLiteral("processing"));

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("qualityList"));
  list_->setFrameShape(QFrame::NoFrame);
  // A resizable scroll widget makes rowsHost_ follow the viewport's width, so the rows fill it.
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->viewport()->setAutoFillBackground(false);
  kit::makeQuietScrollBar(list_->verticalScrollBar());
  rowsHost_ = new QWidget(list_);
  rowsHost_->setAutoFillBackground(false);
  rowsLayout_ = new QVBoxLayout(rowsHost_);
  rowsLayout_->setContentsMargins(kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding);
  rowsLayout_->setSpacing(8);
  list_->setWidget(rowsHost_);

  empty_ = new QWidget(this);
  empty_->setObjectName(QStringLiteral("empty"));
  empty_->setFixedHeight(kStateHeight);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setSpacing(12);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(new kit::SymbolView(QStringLiteral("exclamationmark.triangle"), 30, SystemColor::orange(), empty_),
                         0, Qt::AlignHCenter);
  auto* emptyText = kit::makeLabel(tr("No qualities found"), kit::systemFont(13), SystemColor::secondary(), empty_);
  emptyText->setAlignment(Qt::AlignHCenter);
  emptyColumn->addWidget(emptyText);
  auto* retry = new kit::Button(tr("Retry Standard Download"), kit::Button::Role::secondary, empty_);
  retry->setObjectName(QStringLiteral("retryStandardDownload"));
  connect(retry, &QAbstractButton::clicked, this, &QualitySelectionView::retryStandardDownload);
  emptyColumn->addWidget(retry, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);

  // Each state gets the body width and starts hidden. The first refresh shows exactly one of them.
  for (QWidget* state : {fetching_, processing_, static_cast<QWidget*>(list_), empty_}) {
    state->setFixedWidth(kBodyWidth);
    state->hide();
    column->addWidget(state);
  }

  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &QualitySelectionView::refresh);
  // Connected before the first call, so the sheet opens on the model's current state and follows
  // every later change.
  refresh();
}

// Tests isHidden rather than isVisible, so the answer holds even before the sheet is on screen.
bool QualitySelectionView::showsCloseButton() const { return !closeButton_->isHidden(); }

std::vector<QualityRow*> QualitySelectionView::rows() const {
  std::vector<QualityRow*> rows;
  for (int i = 0; i < rowsLayout_->count(); ++i) {
    // The trailing stretch added by rebuildRows has no widget and is skipped.
    if (auto* row = qobject_cast<QualityRow*>(rowsLayout_->itemAt(i)->widget())) rows.push_back(row);
  }
  return rows;
}

QString QualitySelectionView::waitText() const {
  if (state_ == QualitySheetState::fetching) return tr("Fetching qualities...");
  // This is the model's message as last copied by refresh.
  if (state_ == QualitySheetState::processing) return processingLabel_->text();
  return {};
}

void QualitySelectionView::close() { flow_.closeQualitySelection(viewModel_); }

void QualitySelectionView::retryStandardDownload() { flow_.retryStandardDownload(viewModel_); }

void QualitySelectionView::refresh() {
  const auto& qualities = viewModel_.ytdownQualities();
  const QualitySheetState state =
      qualitySheetState(viewModel_.isFetchingQualities(), viewModel_.isProcessingYtdown(), !qualities.empty());
  bool resized = false;
  if (!sameTexts(qualities, shownQualities_)) {
    rebuildRows(qualities);
    resized = true;
  }
  if (processingLabel_->text() != viewModel_.ytdownProcessingMessage()) {
    processingLabel_->setText(viewModel_.ytdownProcessingMessage());
  }
  const bool closable = !viewModel_.isProcessingYtdown();
  // The visibility is only toggled when it differs from what is wanted. The retained size keeps
  // the header's height either way.
  if (closeButton_->isHidden() == closable) closeButton_->setVisible(closable);
  // firstRefresh_ forces the first pass. state_ starts as empty, so a first state of empty would
  // otherwise leave every body hidden.
  if (state != state_ || firstRefresh_) {
    state_ = state;
    firstRefresh_ = false;
    fetching_->setVisible(state == QualitySheetState::fetching);
    processing_->setVisible(state == QualitySheetState::processing);
    list_->setVisible(state == QualitySheetState::list);
    empty_->setVisible(state == QualitySheetState::empty);
    resized = true;
  }
  // The sheet takes its new height where it is shown.
  if (resized) updateGeometry();
}

// shownQualities_ is the copy that sameTexts compares against on the next refresh.
void QualitySelectionView::rebuildRows(const std::vector<model::YtdownQuality>& qualities) {
  shownQualities_ = qualities;
  // takeAt(0) until it returns null removes every row and the old stretch. Each row widget is
  // deleted along with its layout item.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The list height is estimated from the row hints: both vertical margins, every row, and 8
  // points per gap. Three rows of 52 give 32 + 156 + 16 = 204. Six rows give 32 + 312 + 40 = 384,
  // which is capped to 300 and scrolls.
  int height = 2 * kDefaultPadding;
  for (const model::YtdownQuality& quality : qualities) {
    auto* row = new QualityRow(quality, rowsHost_);
    // The lambda holds its own copy of the quality, so a click passes that row's record even if
    // the model's list has changed since.
    connect(row, &QAbstractButton::clicked, this, [this, quality] { flow_.selectQuality(viewModel_, quality); });
    rowsLayout_->addWidget(row);
    height += row->sizeHint().height();
  }
  // The guard keeps size() − 1 from wrapping around on an empty list.
  if (!qualities.empty()) height += rowsLayout_->spacing() * static_cast<int>(qualities.size() - 1);
  // The stretch keeps the rows at the top when the area is taller than they are.
  rowsLayout_->addStretch(1);
  // As tall as the rows, at most 300 points; a longer list scrolls.
  list_->setFixedHeight(std::min(height, kListMaxHeight));
}

void QualitySelectionView::paintCard(QPainter& painter, const QPainterPath& shape) {
  kit::CardFrame::paintCard(painter, shape);
  // The header's band, inside the card's rounded shape, under the card's outline.
  painter.save();
  // Clipping to the card's shape keeps the band's top corners rounded.
  painter.setClipPath(shape);
  const QRectF card = cardRect();
  // The band runs from the card's top to the header's bottom. The +1 is there because a QRect's
  // bottom is inclusive.
  const QRectF band(card.left(), card.top(), card.width(), header_->geometry().bottom() + 1 - card.top());
  painter.fillRect(band, QColor(0, 0, 0, 77));
  painter.restore();
  const kit::CardStyle& s = style();
  // The outline is drawn again over the band, so the band does not cover it.
  painter.setPen(QPen(s.stroke, s.strokeWidth));
  painter.setBrush(Qt::NoBrush);
  // The stroke is inset by half its width so it lies wholly inside the card's rect.
  const qreal inset = s.strokeWidth / 2;
  painter.drawPath(kit::roundedRect(cardRect().adjusted(inset, inset, -inset, -inset), s.radius));
}

}  // namespace ui
