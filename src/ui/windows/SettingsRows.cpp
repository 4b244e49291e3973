/*
 * Builds the settings window's parts. The theme helpers map each AppTheme to a preview look, a
 * background and a card style. ThemeCardBackgroundView stacks rows in one such card, with dividers
 * between them. The Setting*Row classes share one leading line of symbol, title and optional
 * subtitle, to which a switch, a picker or a value label is appended. SettingSliderBlock maps a
 * double range onto integer slider steps, and ThemeCard paints a selectable theme preview whose
 * height follows its width. The row setters block their control's signals, so only user actions
 * emit toggled, selected or moved.
 */
#include "ui/windows/SettingsRows.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/Painting.h"
#include "ui/main/UnifiedDownloadDialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace ui {

using model::AppTheme;

// ---- Themes ----------------------------------------------------------------------------------

QColor controlBackground() { return QColor(30, 30, 30); }

ThemeLook themeLook(AppTheme theme, AppTheme autoLook) {
  // The four fixed themes return their own symbol, colour and tile at once. auto_ falls through to
  // the shared return below, whose tile copies the glassMacOS26 tile when autoLook is that theme
  // and the dark tile otherwise.
  switch (theme) {
    case AppTheme::dark:
      return {QStringLiteral("moon.fill"), QColor(Qt::white), QColor(0, 0, 0, 204)};
    case AppTheme::classic:
      return {QStringLiteral("macwindow"), SystemColor::blue(), controlBackground()};
    case AppTheme::glass:
      return {QStringLiteral("sparkles"), SystemColor::purple(), QColor(Qt::transparent)};
    case AppTheme::glassMacOS26:
      return {QStringLiteral("circle.hexagongrid.fill"), SystemColor::cyan(), withOpacity(SystemColor::blue(), 0.3)};
    case AppTheme::auto_:
      break;
  }
  const QColor tile = autoLook == AppTheme::glassMacOS26 ? withOpacity(SystemColor::blue(), 0.3) : QColor(0, 0, 0, 204);
  return {QStringLiteral("wand.and.stars"), SystemColor::green(), tile};
}

void paintThemeBackground(QPainter& painter, const QRectF& area, AppTheme effective) {
  // Every theme but glassMacOS26 gets the flat control background. glassMacOS26 gets a diagonal
  // gradient with the translucent material laid over it, in that order.
  if (effective != AppTheme::glassMacOS26) {
    painter.fillRect(area, controlBackground());
    return;
  }
  painter.fillRect(area, kit::diagonalGradient(area, {QColor(0, 0, 0, 77), withOpacity(SystemColor::blue(), 0.1),
                                                      withOpacity(SystemColor::purple(), 0.1)}));
  painter.fillRect(area, Material::ultraThin());
}

kit::CardStyle themeCardStyle(AppTheme effective) {
  kit::CardStyle style;
  style.radius = 12;
  style.padding = QMargins(16, 16, 16, 16);
  // Both branches set the same fields, so a card whose theme changes keeps none of the previous
  // theme's shadow or padding.
  if (effective == AppTheme::glassMacOS26) {
    style.fill = Material::ultraThin();
    style.stroke = Qt::transparent;  // drawn as a gradient by the card
    style.strokeWidth = 0;
    style.shadow = QColor(0, 0, 0, 77);
    style.shadowRadius = 8;
    style.shadowOffset = QPointF(0, 4);
  } else {
    style.fill = controlBackground();
    style.stroke = Qt::transparent;
    style.strokeWidth = 0;
    style.shadow = QColor(0, 0, 0, 26);
    style.shadowRadius = 4;
    style.shadowOffset = QPointF(0, 2);
  }
  return style;
}

namespace {

class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  // Alpha 26 of 255 gives roughly 10% white, a faint line between rows.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 26)); }
};

}  // namespace

ThemeCardBackgroundView::ThemeCardBackgroundView(AppTheme effective, int spacing, QWidget* parent)
    : kit::CardFrame(themeCardStyle(effective), parent), effective_(effective), rows_(new QVBoxLayout(this)) {
  rows_->setSpacing(spacing);
}

void ThemeCardBackgroundView::setEffectiveTheme(AppTheme effective) {
  // An unchanged theme skips rebuilding and reapplying the style.
  if (effective == effective_) return;
  effective_ = effective;
  setStyle(themeCardStyle(effective));
}

void ThemeCardBackgroundView::addRow(QWidget* row) {
  // A divider goes before every row but the first, so n rows get n - 1 dividers. The count also
  // includes earlier dividers, but it is only tested against zero.
  if (rows_->count() > 0) rows_->addWidget(new Divider(this));
  rows_->addWidget(row);
}

void ThemeCardBackgroundView::paintCard(QPainter& painter, const QPainterPath& shape) {
  // The base card is painted first. For glassMacOS26 a dark diagonal wash is laid over it, and a 1
  // px gradient stroke, inset half a pixel, stands in for the transparent stroke its style sets.
  kit::CardFrame::paintCard(painter, shape);
  if (effective_ != AppTheme::glassMacOS26) return;
  const QRectF card = cardRect();
  painter.fillPath(shape, kit::diagonalGradient(card, {QColor(0, 0, 0, 77), QColor(0, 0, 0, 51)}));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QBrush(kit::diagonalGradient(card, {QColor(255, 255, 255, 51), QColor(255, 255, 255, 13)})), 1));
  painter.drawPath(kit::roundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), style().radius));
}

// ---- Rows ------------------------------------------------------------------------------------

SettingSwitch::SettingSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Checkable lets a click flip isChecked before clicked is emitted, which is the state the toggle
  // row reports.
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The knob's diameter is the track height minus 2, and it sits 1 px inside either end. A 40 by
  // 24 widget has a 38 by 22 track and a 20 px knob; when checked, the knob's left edge is at 39 -
  // 1 - 20 = 18.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? SystemColor::accent() : QColor(255, 255, 255, 46));
  painter.drawPath(kit::capsule(track));
  const qreal knob = track.height() - 2;
  const qreal x = isChecked() ? track.right() - 1 - knob : track.left() + 1;
  painter.setBrush(QColor(Qt::white));
  painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
  // The focus ring follows the widget's edge, just outside the track.
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.6), 2));
    painter.drawPath(kit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
  }
}

namespace {

QWidget* symbolFrame(const QString& icon, const QColor& color, QWidget* parent) {
  auto* frame = new QWidget(parent);
  // The fixed 24 px column keeps every title at the same x whatever the symbol's width.
  frame->setFixedWidth(24);
  auto* box = new QHBoxLayout(frame);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(new kit::SymbolView(icon, kit::symbolSide(16), color, frame), 0, Qt::AlignCenter);
  return frame;
}

// Symbol, title and subtitle, as every row and heading line starts.
QHBoxLayout* leadingParts(QWidget* owner, const QString& icon, const QColor& color, const QString& title,
                          const std::optional<QString>& subtitle, QLabel** titleOut, QLabel** subtitleOut) {
  // The layout becomes owner's own layout, so owner must have none yet; addTrailing later relies
  // on it being this QHBoxLayout.
  auto* line = new QHBoxLayout(owner);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(symbolFrame(icon, color, owner));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLabel = kit::makeLabel(title, kit::systemFont(14, QFont::Medium), SystemColor::primary(), owner);
  titleLabel->setObjectName(QStringLiteral("title"));
  texts->addWidget(titleLabel);
  QLabel* subtitleLabel = nullptr;
  if (subtitle) {
    subtitleLabel = kit::makeLabel(*subtitle, kit::systemFont(12), SystemColor::secondary(), owner);
    subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(subtitleLabel);
  }
  line->addLayout(texts);
  // The stretch pushes anything added after it, the trailing controls, to the right edge.
  line->addStretch(1);
  // Both out-pointers are optional, and the subtitle one receives null when no subtitle was given.
  if (titleOut) *titleOut = titleLabel;
  if (subtitleOut) *subtitleOut = subtitleLabel;
  return line;
}

}  // namespace

SettingRow::SettingRow(const QString& icon, const QColor& iconColor, const QString& title,
                       const std::optional<QString>& subtitle, QWidget* parent)
    : QWidget(parent) {
  leadingParts(this, icon, iconColor, title, subtitle, &title_, &subtitle_);
}

// The cast holds because leadingParts installed a QHBoxLayout; widgets added here land after the
// stretch.
void SettingRow::addTrailing(QWidget* widget) { static_cast<QHBoxLayout*>(layout())->addWidget(widget, 0, Qt::AlignVCenter); }

SettingToggleRow::SettingToggleRow(const QString& icon, const QString& title, const std::optional<QString>& subtitle,
                                   QWidget* parent)
    : SettingRow(icon, SystemColor::blue(), title, subtitle, parent), switch_(new SettingSwitch(this)) {
  switch_->setAccessibleName(title);
  addTrailing(switch_);
  // clicked fires only on user action, never on setChecked, so setting the state from code emits
  // no toggled.
  connect(switch_, &QAbstractButton::clicked, this, &SettingToggleRow::toggled);
}

bool SettingToggleRow::isOn() const { return switch_->isChecked(); }

void SettingToggleRow::setOn(bool on) {
  // The blocker also mutes the switch's own toggled; update repaints because the switch draws its
  // state itself.
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(on);
  switch_->update();
}

namespace {

// The picker's box with the menu's chevron at its trailing edge.
class PickerBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The chevron is drawn over the base painting, 10 px square, 8 px from the right edge and
    // vertically centred.
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = 10;
    kit::drawSymbol(painter, QStringLiteral("chevron.down"),
                    QRectF(width() - 8 - side, (height() - side) / 2, side, side), SystemColor::secondary());
  }
};

}  // namespace

SettingPickerRow::SettingPickerRow(const QString& icon, const QString& title, const QString& subtitle,
                                   const QStringList& options, QWidget* parent)
    : SettingRow(icon, SystemColor::blue(), title, subtitle, parent), picker_(new PickerBox(this)) {
  picker_->setFixedWidth(120);
  picker_->setFont(kit::systemFont(13));
  picker_->setStyleSheet(QStringLiteral(
      "QComboBox { background: rgba(255, 255, 255, 20); border: 1px solid rgba(255, 255, 255, 31);"
      " border-radius: 5px; padding: 2px 6px 2px 8px; color: rgba(255, 255, 255, 217); }"
      "QComboBox:focus { border: 1px solid rgba(10, 132, 255, 160); }"
      "QComboBox::drop-down { border: none; width: 18px; }"));
  picker_->setFocusPolicy(Qt::StrongFocus);
  picker_->setAccessibleName(title);
  picker_->addItems(options);
  // The picker starts with no selection, so selection() returns an empty string until one is
  // chosen or set.
  picker_->setCurrentIndex(-1);
  addTrailing(picker_);
  // activated fires only on user choice, and the row passes on the chosen item's text rather than
  // its index.
  connect(picker_, &QComboBox::activated, this, [this](int index) { emit selected(picker_->itemText(index)); });
}

QString SettingPickerRow::selection() const { return picker_->currentIndex() < 0 ? QString() : picker_->currentText(); }

void SettingPickerRow::setSelection(const QString& option) {
  const QSignalBlocker quiet(picker_);
  // A value without an exact, case-sensitive match gives -1, which clears the selection instead of
  // keeping the old one.
  picker_->setCurrentIndex(picker_->findText(option, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

SettingInfoRow::SettingInfoRow(const QString& icon, const QString& title, const QString& subtitle, const QString& value,
                               const QColor& valueColor, QWidget* parent)
    : SettingRow(icon, SystemColor::blue(), title, subtitle, parent),
      value_(kit::makeLabel(value, kit::systemFont(13, QFont::Medium), valueColor, this)) {
  value_->setObjectName(QStringLiteral("value"));
  addTrailing(value_);
}

QWidget* makeHeadingLine(const QString& icon, const QColor& iconColor, const QString& title, const QString& subtitle,
                         QWidget* trailing, QWidget* parent) {
  auto* line = new QWidget(parent);
  QHBoxLayout* row = leadingParts(line, icon, iconColor, title, subtitle, nullptr, nullptr);
  if (trailing) {
    // The trailing widget is reparented into the line, so callers may create it without a parent.
    trailing->setParent(line);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
  return line;
}

namespace {

const char* kSliderStyle =
    "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(255,255,255,46); }"
    "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: rgb(10,132,255); }"
    "QSlider::handle:horizontal { width: 18px; height: 18px; margin: -7px 0; border-radius: 9px;"
    "  background: rgb(236,236,236); border: 0.5px solid rgba(0,0,0,60); }"
    "QSlider::handle:horizontal:focus { border: 2px solid rgba(10,132,255,160); }";

}  // namespace

SettingSliderBlock::SettingSliderBlock(const QString& icon, const QString& title, const QString& subtitle,
                                       double minimum, double maximum, double step,
                                       std::function<QString(double)> percent, QWidget* parent)
    : QWidget(parent), minimum_(minimum), step_(step), value_(minimum), percentText_(std::move(percent)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Created without a parent: makeHeadingLine reparents it into the heading line.
  percent_ = kit::makeLabel(QString(), kit::systemFont(13, QFont::Medium), SystemColor::blue(), nullptr);
  percent_->setObjectName(QStringLiteral("percent"));
  column->addWidget(makeHeadingLine(icon, SystemColor::blue(), title, subtitle, percent_, this));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setAccessibleName(title);
  slider_->setStyleSheet(QString::fromLatin1(kSliderStyle));
  slider_->setFocusPolicy(Qt::StrongFocus);
  // The slider counts steps, not values. Minimum 0.5, maximum 2.0 and step 0.1 give lround(14.99…)
  // = 15, a range of 0..15, and step 7 reads back as 0.5 + 7 × 0.1 = 1.2.
  slider_->setRange(0, static_cast<int>(std::lround((maximum - minimum) / step)));
  slider_->setSingleStep(1);
  // Page Up and Page Down move two steps at a time.
  slider_->setPageStep(2);
  slider_->setFixedHeight(22);
  column->addWidget(slider_);
  connect(slider_, &QSlider::valueChanged, this, [this](int steps) {
    // The value is rebuilt from the step count, so user changes always land exactly on a step.
    value_ = minimum_ + steps * step_;
    showPercent();
    emit moved(value_);
  });
  // The label shows the minimum's text before any value is set.
  showPercent();
}

double SettingSliderBlock::value() const { return value_; }

void SettingSliderBlock::setValue(double value) {
  // value_ keeps the exact argument while the slider snaps to the nearest step, so value() may lie
  // between steps until the user moves it; the blocker keeps moved from firing.
  value_ = value;
  const QSignalBlocker quiet(slider_);
  slider_->setValue(static_cast<int>(std::lround((value - minimum_) / step_)));
  showPercent();
}

// Without a formatter the label stays empty.
void SettingSliderBlock::showPercent() { percent_->setText(percentText_ ? percentText_(value_) : QString()); }

// ---- Theme cards -----------------------------------------------------------------------------

namespace {

constexpr int kTileHeight = 60;
constexpr int kPadding = 8;
constexpr int kSpacing = 8;

QFont nameFont() { return kit::systemFont(12, QFont::Medium); }
QFont descriptionFont() { return kit::systemFont(10); }

}  // namespace

ThemeCard::ThemeCard(AppTheme theme, bool isSelected, AppTheme autoLook, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), selected_(isSelected), look_(themeLook(theme, autoLook)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setText(model::appThemeDisplayName(theme));
  setAccessibleName(text());
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Height-for-width lets layouts give a narrower card more height when its description wraps
  // further.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ThemeCard::setSelected(bool selected) {
  // No early return: every call repaints, even with an unchanged flag.
  selected_ = selected;
  update();
}

QStringList ThemeCard::descriptionLines(int width) const {
  // The description is wrapped to the card's width less both paddings, 144 px for the 160 px hint.
  return wrappedLines(model::appThemeDescription(theme_), descriptionFont(), width - 2 * kPadding, 2);
}

int ThemeCard::heightForWidth(int width) const {
  const QFontMetrics name(nameFont());
  const QFontMetrics description(descriptionFont());
  const int lines = static_cast<int>(descriptionLines(width).size());
  // The parts are stacked in the same order paintEvent draws them: 8 + 60 + 8 + name + 8 + lines ×
  // line spacing + 8, that is 92 px plus the text.
  return kPadding + kTileHeight + kSpacing + name.height() + kSpacing + lines * description.lineSpacing() + kPadding;
}

QSize ThemeCard::sizeHint() const { return {160, heightForWidth(160)}; }

void ThemeCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect());
  // A selected card gets a faint blue wash behind the whole card as well as the tile's border.
  if (selected_) painter.fillPath(kit::roundedRect(bounds, 8), withOpacity(SystemColor::blue(), 0.1));
  const QRectF inner = bounds.adjusted(kPadding, kPadding, -kPadding, -kPadding);

  // The tile.
  const QRectF tile(inner.left(), inner.top(), inner.width(), kTileHeight);
  painter.fillPath(kit::roundedRect(tile, 12), look_.previewFill);
  painter.setBrush(Qt::NoBrush);
  // The selected 2 px border is inset 1 px, and the plain 1 px border 0.5 px, so both strokes stay
  // inside the tile's edge.
  if (selected_) {
    painter.setPen(QPen(SystemColor::blue(), 2));
    painter.drawPath(kit::roundedRect(tile.adjusted(1, 1, -1, -1), 12));
  } else {
    painter.setPen(QPen(withOpacity(SystemColor::gray(), 0.3), 1));
    painter.drawPath(kit::roundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 12));
  }
  const qreal side = kit::symbolSide(24);
  kit::drawSymbol(painter, look_.symbol, QRectF(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side),
                  look_.symbolColor);

  // The name and the description.
  const QFontMetrics nameMetrics(nameFont());
  // y advances exactly as heightForWidth sums, so the drawn text fits the height the layout gave.
  qreal y = tile.bottom() + kSpacing;
  painter.setFont(nameFont());
  painter.setPen(selected_ ? SystemColor::blue() : SystemColor::primary());
  painter.drawText(QRectF(inner.left(), y, inner.width(), nameMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   text());
  y += nameMetrics.height() + kSpacing;
  const QFontMetrics descriptionMetrics(descriptionFont());
  painter.setFont(descriptionFont());
  painter.setPen(SystemColor::secondary());
  // The lines are computed again from the current width, matching what heightForWidth measured for
  // that width.
  for (const QString& line : descriptionLines(width())) {
    painter.drawText(QRectF(inner.left(), y, inner.width(), descriptionMetrics.lineSpacing()),
                     Qt::AlignHCenter | Qt::AlignVCenter, line);
    y += descriptionMetrics.lineSpacing();
  }

  // The focus ring traces the card's outer edge, inset 1 px to suit its 2 px pen.
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.6), 2));
    painter.drawPath(kit::roundedRect(bounds.adjusted(1, 1, -1, -1), 8));
  }
}

}  // namespace ui
