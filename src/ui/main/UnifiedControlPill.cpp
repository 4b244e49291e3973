/*
 * Builds the toolbar's three-button control capsule and the free functions that decide what a
 * click does. A click on a PillIconButton reaches press, which reads the view model's downloads
 * and selection, picks a target with pillTarget, maps the button and the presence of a target to
 * an operation with pillOperation, and runs it with runPillOperation. The buttons paint only their
 * symbols and report the pointer to the pill through setHoverState. The pill paints the shadow,
 * material, hover tint, hairlines and border behind them, placing the tint from the button
 * geometry that resizeEvent sets.
 */
#include "ui/main/UnifiedControlPill.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Icons.h"

#include <QPainter>

namespace ui {
namespace {

// Height of each hairline between the buttons; paintEvent centres it vertically on the capsule.
constexpr int kDividerHeight = 16;

// One button of the pill: its symbol over a clear face; the pill paints the hover tint behind
// it, inside the capsule.
class PillIconButton : public QAbstractButton {
 public:
  PillIconButton(const PillButtonLook& look, UnifiedControlPill& pill)
      : QAbstractButton(&pill), look_(look), pill_(pill) {
    // The key plus "Button" gives each of the three a distinct name, e.g. "playButton".
    setObjectName(look.key + QStringLiteral("Button"));
    setToolTip(look.tooltip);
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(UnifiedControlPill::kButtonWidth, UnifiedControlPill::kButtonHeight);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    pill_.setHoverState(look_.key);
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    // Clears only if the hover state still names this button, so a leave that arrives after a
    // neighbour's enter does not wipe the neighbour's tint.
    if (pill_.hoverState() == look_.key) pill_.setHoverState(std::nullopt);
    QAbstractButton::leaveEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pressed button draws its symbol and focus ring at 60% opacity.
    if (isDown()) p.setOpacity(0.6);
    const int side = kit::symbolSide(13);
    // A square of symbolSide(13) centred on the button, shifted half a point.
    const QRectF square(rect().center().x() + 0.5 - side / 2.0, rect().center().y() + 0.5 - side / 2.0, side, side);
    // Bold symbols are drawn a shade larger than regular ones.
    kit::drawSymbol(p, look_.symbol, square.adjusted(0.5, 0.5, -0.5, -0.5), Qt::white);
    if (hasFocus()) {
      p.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
      p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
  }

 private:
  PillButtonLook look_;
  UnifiedControlPill& pill_;
};

}  // namespace

const std::array<PillButtonLook, 3>& pillButtonLooks() {
  // Built once, on the first call, and shared by every pill.
  static const std::array<PillButtonLook, 3> looks{{
      {PillButton::play, QStringLiteral("play"), QStringLiteral("play.fill"), QObject::tr("Resume Download"),
       withOpacity(Qt::white, 0.2)},
      {PillButton::pause, QStringLiteral("pause"), QStringLiteral("pause.fill"), QObject::tr("Pause Download"),
       withOpacity(Qt::white, 0.2)},
      {PillButton::stop, QStringLiteral("stop"), QStringLiteral("stop.fill"), QObject::tr("Stop Download"),
       withOpacity(SystemColor::red(), 0.3)},
  }};
  return looks;
}

model::DownloadItemPtr pillTarget(const model::DownloadList& downloads, const QSet<QUuid>& selection) {
  if (selection.isEmpty()) return nullptr;
  // List order wins over selection order: with downloads [A, B] and both selected, the target is
  // A.
  for (const model::DownloadItemPtr& item : downloads) {
    if (selection.contains(item->id())) return item;
  }
  return nullptr;
}

PillOperation pillOperation(PillButton button, bool hasTarget) {
  switch (button) {
    case PillButton::play: return hasTarget ? PillOperation::resumeDownload : PillOperation::resumeAllDownloads;
    case PillButton::pause: return hasTarget ? PillOperation::pauseDownload : PillOperation::pauseAllDownloads;
    case PillButton::stop: return hasTarget ? PillOperation::stopDownload : PillOperation::pauseAllDownloads;
  }
  // Reached only for a value outside the three enumerators.
  return PillOperation::pauseAllDownloads;
}

void runPillOperation(manager::DownloadManagerViewModel& viewModel, PillOperation operation,
                      const model::DownloadItemPtr& target) {
  switch (operation) {
    case PillOperation::resumeDownload:
      // The single operations do nothing when the target is null.
      if (target) viewModel.resumeDownload(target);
      return;
    case PillOperation::pauseDownload:
      if (target) viewModel.pauseDownload(target);
      return;
    case PillOperation::stopDownload:
      if (target) viewModel.stopDownload(target);
      return;
    case PillOperation::resumeAllDownloads: viewModel.resumeAllDownloads(); return;
    case PillOperation::pauseAllDownloads: viewModel.pauseAllDownloads(); return;
  }
}

UnifiedControlPill::UnifiedControlPill(manager::DownloadManagerViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  setObjectName(QStringLiteral("controlPill"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (const PillButtonLook& look : pillButtonLooks()) {
    auto* button = new PillIconButton(look, *this);
    connect(button, &QAbstractButton::clicked, this, [this, which = look.button] { press(which); });
    // Stored by enum index, so buttons_ holds play, pause, stop in that order whatever the order
    // of the looks, and resizeEvent lays them out left to right in it.
    buttons_[static_cast<size_t>(look.button)] = button;
  }
}

void UnifiedControlPill::press(PillButton button) {
  // The target is looked up again on every click, so a deleted or deselected record is never acted
  // on.
  const model::DownloadItemPtr target = pillTarget(viewModel_.downloads(), viewModel_.selectedDownloadIDs());
  runPillOperation(viewModel_, pillOperation(button, target != nullptr), target);
}

void UnifiedControlPill::setHoverState(const std::optional<QString>& key) {
  // An unchanged key skips the repaint.
  if (hoverState_ == key) return;
  hoverState_ = key;
  update();
}

QSize UnifiedControlPill::sizeHint() const {
  // Three buttons and the two hairlines between them.
  return QSize(3 * kButtonWidth + 2, kButtonHeight).grownBy(kRoom);
}

QRectF UnifiedControlPill::capsuleRect() const { return QRectF(rect()).marginsRemoved(kRoom.toMarginsF()); }

void UnifiedControlPill::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect body = capsuleRect().toRect();
  int x = body.left();
  // Each button starts 37 points after the last (36 wide plus a 1-point hairline): offsets 0, 37
  // and 74 from the body's left.
  for (QAbstractButton* b : buttons_) {
    b->move(x, body.top());
    x += kButtonWidth + 1;
  }
}

void UnifiedControlPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF body = capsuleRect();
  const QPainterPath shape = kit::capsule(body);
  shadow_.draw(p, shape, QColor(0, 0, 0, 51), 6, QPointF(0, 3), true);
  p.fillPath(shape, Material::ultraThin());
  p.save();
  // The clip gives the square hover tints the capsule's rounded ends.
  p.setClipPath(shape);
  if (hoverState_) {
    for (const PillButtonLook& look : pillButtonLooks()) {
      if (look.key != *hoverState_) continue;
      p.fillRect(QRectF(button(look.button)->geometry()), look.hoverColor);
    }
  }
  // The hairlines between the buttons, 16 points high.
  for (int i = 1; i < 3; ++i) {
    // i = 1 gives body.left + 36 and i = 2 gives body.left + 73: the 1-point gap after each of the
    // first two buttons.
    const qreal x = body.left() + i * (kButtonWidth + 1) - 1;
    p.fillRect(QRectF(x, body.center().y() - kDividerHeight / 2.0, 1, kDividerHeight), withOpacity(Qt::white, 0.2));
  }
  // Restoring drops the clip before the border is stroked.
  p.restore();
  p.setPen(QPen(withOpacity(Qt::white, 0.1), 1));
  // The border is inset half a point, so its 1-point line falls on whole pixels.
  p.drawPath(kit::capsule(body.adjusted(0.5, 0.5, -0.5, -0.5)));
}

}  // namespace ui
