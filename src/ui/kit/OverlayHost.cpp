/*
 * Lays a window's overlays over its content widget. OverlayHost keeps the Overlay entries sorted
 * by z, with a parallel vector of layer pointers. sync() builds an OverlayLayer for each entry
 * whose flag turned true and sends away those whose flag turned false. Each layer is a child of
 * the surface: it paints the backdrop, centres freshly built content, and animates entry and exit
 * by painting a grabbed picture of the content that is scaled, faded and shifted. The host keeps
 * the keyboard in the topmost modal layer and re-places every layer when the surface resizes.
 */
#include "ui/kit/OverlayHost.h"

#include "platform/Dispatch.h"
#include "ui/kit/Button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui::kit {
namespace {
constexpr int kEdgeMargin = 16;  // content never comes closer to the window's edges than this

// t = 0 gives `from` and t = 1 gives `to`; lerp(0.9, 1.0, 0.5) = 0.95.
double lerp(double from, double to, double t) { return from + (to - from) * t; }
}  // namespace

// ---- OverlayLayer ---------------------------------------------------------------------------

OverlayLayer::OverlayLayer(OverlayHost& host, const Overlay& entry, QWidget* parent)
    : QWidget(parent), host_(host), overlay_(entry), progress_(this, host.performance(), 1.0, [this] { update(); }) {
  // The progress value starts at 1 (the natural look) and each change repaints the layer;
  // StrongFocus lets the layer itself hold the keyboard while its content is absent or still
  // coming in.
  setObjectName(entry.name);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

QRect OverlayLayer::contentGeometry() const { return contentRect_; }

void OverlayLayer::placeContent() {
  QWidget* surface = host_.surface();
  const QRect area = surface->rect();
  // Example: an 800x600 surface leaves room for 768x568, so a 1000-wide hint is cut to 768 and the
  // height is then asked for that width.
  const QSize room = area.size() - QSize(2 * kEdgeMargin, 2 * kEdgeMargin);
  QSize size = overlay_.fixedSize.value_or(QSize());
  if (!overlay_.fixedSize && content_) {
    if (content_->layout()) content_->layout()->activate();
    // The width first (within the content's limits and the window), then the height for it.
    const QSize hint = content_->sizeHint();
    const int width = std::min(std::clamp(hint.width(), content_->minimumWidth(), content_->maximumWidth()), room.width());
    const int height = content_->hasHeightForWidth() ? std::max(hint.height(), content_->heightForWidth(width)) : hint.height();
    size = QSize(width, std::clamp(height, content_->minimumHeight(), content_->maximumHeight()));
  }
  // The 1x1 floor keeps the rect non-empty on a tiny window: a 20x20 surface gives room -12x-12,
  // bounded to that, then raised to 1x1.
  size = size.boundedTo(room).expandedTo(QSize(1, 1));
  QRect centred(QPoint(0, 0), size);
  centred.moveCenter(area.center());
  // A modal layer spans the whole surface with the content centred inside it; a modeless layer is
  // only the content's rectangle, so the content sits at its origin.
  if (overlay_.modal) {
    setGeometry(area);
    contentRect_ = centred;
  } else {
    setGeometry(centred);
    contentRect_ = QRect(QPoint(0, 0), size);
  }
  if (content_) content_->setGeometry(contentRect_);
}

void OverlayLayer::enter() {
  // Content is built afresh on each entry and stays hidden until it is placed and, when animated,
  // until its snapshot has come in.
  content_ = overlay_.makeContent ? overlay_.makeContent() : nullptr;
  if (content_) {
    content_->setParent(this);
    content_->hide();
  }
  placeContent();
  show();
  if (!content_) return;
  // The picture plays from 0 to 1. When it ends, the live content is shown unless leaving has
  // already begun, and focus is offered again so the content's proxy can take it.
  if (overlay_.enter.moves() && animationsEnabled(host_.performance())) {
    playSnapshot(overlay_.enter, true, [this] {
      if (content_ && !leaving_) content_->show();
      host_.focusTop();
    });
  } else {
    content_->show();
  }
}

void OverlayLayer::leave() {
  leaving_ = true;
  // Mouse transparency lets clicks reach the window or lower layers while the exit picture plays;
  // leaving_ also stops keys, backdrop clicks and re-layout.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  clearFocus();
  // Content still hidden in its entry animation is not visible, so such a layer goes at once
  // without an exit animation.
  const bool animate = overlay_.exit.moves() && content_ && content_->isVisible() && animationsEnabled(host_.performance());
  if (!animate) {
    hide();
    deleteLater();
    return;
  }
  playSnapshot(overlay_.exit, false, [this] {
    hide();
    deleteLater();
  });
  // Its state ends now (the content may be in the middle of the click that removed it, so it goes
  // once control returns to the event loop); only its picture goes out.
  content_->deleteLater();
  // With content_ null, later events and resizes leave the departing content alone while the
  // snapshot keeps painting.
  content_ = nullptr;
}

void OverlayLayer::dismissContent(const OverlayTransition& transition, double seconds, std::function<void()> then) {
  // The `then` call waits `seconds`, not the animation's timing; the layer itself stays, not
  // leaving, until its flag clears.
  if (content_ && content_->isVisible()) playSnapshot(transition, false, {});
  platform::Dispatch::asyncAfter(seconds, &host_, std::move(then));
}

void OverlayLayer::playSnapshot(const OverlayTransition& transition, bool in, std::function<void()> finished) {
  // The content is laid out at its place before the grab so the picture matches it; it stays
  // hidden while the picture stands in for it. An outgoing picture is kept at its final look once
  // done.
  if (!content_) return;
  content_->setGeometry(contentRect_);
  if (content_->layout()) content_->layout()->activate();
  snapshot_ = content_->grab();
  content_->hide();
  playing_ = transition;
  // Fed to paintEvent, the copied transition plays from 0 upwards when coming in and from 1
  // downwards when going out.
  progress_.setNow(in ? 0.0 : 1.0);
  progress_.animateTo(in ? 1.0 : 0.0, transition.timing, [this, in, finished = std::move(finished)] {
    if (in) snapshot_ = QPixmap();  // the live content takes over
    update();
    if (finished) finished();
  });
}

void OverlayLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const QColor& fill : overlay_.backdrop) painter.fillRect(rect(), fill);
  // With no snapshot, the live content child paints itself over the backdrop.
  if (snapshot_.isNull()) return;
  const double t = progress_.value();
  const double scale = lerp(playing_.scale, 1.0, t);
  const double opacity = std::clamp(lerp(playing_.opacity, 1.0, t), 0.0, 1.0);
  // Example: scale 0.9, opacity 0, offsetY 20 at t = 0.5 draws at scale 0.95, opacity 0.5, 10 px
  // below centre.
  const QPointF centre = QRectF(contentRect_).center() + QPointF(0, lerp(playing_.offsetY, 0, t));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(opacity);
  // Translating to the centre, scaling, then translating back scales the picture about the
  // content's centre, plus the vertical offset.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-QRectF(contentRect_).center());
  painter.drawPixmap(contentRect_.topLeft(), snapshot_);
}

void OverlayLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(contentRect_);
}

bool OverlayLayer::event(QEvent* event) {
  // While a picture plays, its geometry must stay as grabbed, so only live content is re-placed.
  if (event->type() == QEvent::LayoutRequest && content_ && !leaving_ && snapshot_.isNull()) placeContent();
  return QWidget::event(event);
}

// Accepted presses do not reach the widgets beneath the layer.
void OverlayLayer::mousePressEvent(QMouseEvent* event) { event->accept(); }

void OverlayLayer::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Only a left-button release outside the content counts as a backdrop click.
  if (leaving_ || event->button() != Qt::LeftButton) return;
  if (contentRect_.contains(event->position().toPoint()) || !overlay_.onBackdropClick) return;
  const auto action = overlay_.onBackdropClick;  // the action may remove this layer
  action();
}

void OverlayLayer::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void OverlayLayer::wheelEvent(QWheelEvent* event) { event->accept(); }

void OverlayLayer::pressButton(bool cancel) {
  if (!content_ || !content_->isVisible()) return;
  // The first matching button in findChildren order that is visible and enabled is clicked; with
  // none, the key does nothing.
  for (Button* button : content_->findChildren<Button*>()) {
    if ((cancel ? button->isCancel() : button->isDefault()) && button->isVisible() && button->isEnabled()) {
      button->click();
      return;
    }
  }
}

void OverlayLayer::keyPressEvent(QKeyEvent* event) {
  if (leaving_) return;
  switch (event->key()) {
    case Qt::Key_Escape:
      if (overlay_.onEscape) {
        // Copied for the same reason as the backdrop action: it may remove this layer.
        const auto action = overlay_.onEscape;
        action();
      } else {
        pressButton(true);
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      pressButton(false);
      return;
    default:
      // A modal overlay keeps the keys from the window beneath it.
      if (!overlay_.modal) event->ignore();
  }
}

// ---- OverlayHost ----------------------------------------------------------------------------

OverlayHost::OverlayHost(const AnimationSwitch& performance, QWidget* surface)
    : QObject(surface), performance_(performance), surface_(surface) {
  // The filter catches surface resizes; focusChanged lets the topmost modal layer pull the
  // keyboard back.
  surface_->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

void OverlayHost::add(Overlay entry) {
  // upper_bound puts an entry after others of equal z, so a later one lies above; with z [0, 10,
  // 10], a new z 10 lands at index 3.
  const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry.z,
                                   [](int z, const Overlay& s) { return z < s.z; });
  const auto index = at - entries_.begin();
  entries_.insert(at, std::move(entry));
  // A null slot at the same index keeps layers_ parallel to entries_.
  layers_.insert(layers_.begin() + index, nullptr);
}

void OverlayHost::sync() {
  // Building a layer runs makeContent, which may change flags and call sync again; the nested call
  // only marks a repeat of the outer loop.
  if (syncing_) {
    syncAgain_ = true;  // a flag changed while a layer was being built: look again afterwards
    return;
  }
  syncing_ = true;
  bool changed = false;
  do {
    syncAgain_ = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      // An entry without an isShown function counts as hidden.
      const bool shown = entries_[i].isShown && entries_[i].isShown();
      OverlayLayer* current = layers_[i];
      if (shown && !current) {
        auto* layer = new OverlayLayer(*this, entries_[i], surface_);
        layers_[i] = layer;
        layer->enter();
        changed = true;
      } else if (!shown && current) {
        // The slot is cleared before leave(), so layer() and topLayer() stop reporting a layer on
        // its way out.
        layers_[i] = nullptr;
        current->leave();
        changed = true;
      }
    }
  } while (syncAgain_);
  syncing_ = false;
  if (changed) {
    restack();
    focusTop();
  }
}

OverlayLayer* OverlayHost::layer(const QString& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name && layers_[i]) return layers_[i];
  }
  return nullptr;
}

OverlayLayer* OverlayHost::topLayer() const {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (*it) return *it;
  }
  return nullptr;
}

QStringList OverlayHost::shownNames() const {
  QStringList names;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (layers_[i]) names << entries_[i].name;
  }
  return names;
}

void OverlayHost::restack() {
  // Raising in ascending z leaves the highest z on top and above any layers still playing their
  // exit.
  for (const auto& layer : layers_) {
    if (layer) layer->raise();
  }
}

void OverlayHost::focusTop() {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    OverlayLayer* layer = *it;
    // Only the topmost modal layer is considered; modeless layers never take the keyboard here.
    if (!layer || !layer->overlay().modal) continue;
    QWidget* content = layer->content();
    QWidget* proxy = content && content->isVisible() ? content->focusProxy() : nullptr;
    QWidget* focus = QApplication::focusWidget();
    // The keyboard stays where it is inside the overlay, unless it only waits on the layer while the
    // content comes in: once the content shows, its proxy takes it.
    if (focus && layer->isAncestorOf(focus) && (focus != layer || !proxy)) return;
    if (proxy) {
      proxy->setFocus(Qt::OtherFocusReason);
    } else {
      layer->setFocus(Qt::OtherFocusReason);
    }
    return;
  }
}

void OverlayHost::keepFocus(QWidget* now) {
  // Focus moves in other windows are ignored; focus escaping the topmost modal layer goes back to
  // the layer itself, not the proxy.
  if (!now || now->window() != surface_->window()) return;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    OverlayLayer* layer = *it;
    if (!layer || !layer->overlay().modal) continue;
    if (now != layer && !layer->isAncestorOf(now)) layer->setFocus(Qt::OtherFocusReason);
    return;
  }
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == surface_ && event->type() == QEvent::Resize) {
    // Direct children include layers still playing their exit, so they are re-centred as well.
    for (OverlayLayer* layer : surface_->findChildren<OverlayLayer*>(Qt::FindDirectChildrenOnly)) layer->placeContent();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ui::kit
