#pragma once

#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace ui::kit {

// How an overlay's content comes in (from these values to its natural look) or goes out (to them).
struct OverlayTransition {
  double scale = 1.0;
  double opacity = 1.0;
  qreal offsetY = 0;  // points downwards
  Timing timing = Timing::easeInOut(0.2);

  bool moves() const { return scale != 1.0 || opacity != 1.0 || offsetY != 0; }
  static OverlayTransition none() { return {}; }
  static OverlayTransition scaleAndFade(double scale, Timing timing) { return {scale, 0.0, 0, std::move(timing)}; }
};

// One overlay of a window: shown while `isShown` answers true (a view-model flag), laid over the
// window's content at its z order, with its content built afresh each time it appears.
struct Overlay {
  QString name;
  int z = 0;  // a higher z lies above a lower one
  std::function<bool()> isShown;
  std::function<QWidget*()> makeContent;
  // Fills over the whole window under the content, in order (a dimmed backdrop); none: clear.
  QList<QColor> backdrop;
  // A click on the backdrop (outside the content). Empty: the click does nothing.
  std::function<void()> onBackdropClick;
  // Esc. Empty: Esc presses the content's cancel button (kit::Button::isCancel), if it has one.
  std::function<void()> onEscape;
  OverlayTransition enter;
  OverlayTransition exit;  // when `isShown` turns false
  // A modal overlay covers the window and takes every click and key; a modeless one takes only
  // its content's area.
  bool modal = true;
  // The content's size; otherwise its size hint. Either way it is centred and kept inside.
  std::optional<QSize> fixedSize;
};

class OverlayHost;

// One shown overlay: the backdrop and the content, centred.
class OverlayLayer : public QWidget {
  Q_OBJECT
 public:
  OverlayLayer(OverlayHost& host, const Overlay& overlay, QWidget* parent);

  const Overlay& overlay() const { return overlay_; }
  QWidget* content() const { return content_; }
  bool isLeaving() const { return leaving_; }
  // The content goes out with `transition` (the backdrop stays), and after `seconds` on the main
  // queue `then` runs: the close sequence of a view that dismisses itself before its flag clears.
  void dismissContent(const OverlayTransition& transition, double seconds, std::function<void()> then);
  // The content's place in the layer.
  QRect contentGeometry() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // A content whose size hint changes (its layout asks again) is placed again, still centred.
  bool event(QEvent* event) override;

 private:
  friend class OverlayHost;
  void enter();
  void leave();
  void placeContent();
  // Runs `transition` on a picture of the content: towards the natural look when `in`.
  void playSnapshot(const OverlayTransition& transition, bool in, std::function<void()> finished);
  void pressButton(bool cancel);

  OverlayHost& host_;
  Overlay overlay_;
  QPointer<QWidget> content_;
  QRect contentRect_;
  QPixmap snapshot_;
  OverlayTransition playing_;
  AnimatedValue progress_;  // 1: natural look; 0: the transition's values
  bool leaving_ = false;
};

// Keeps the overlays of one window: lays them over `surface` (the window's content widget) in z
// order, builds and removes them as their flags change (call sync() after a change), keeps the
// keyboard in the topmost modal overlay and routes Esc to it.
class OverlayHost : public QObject {
  Q_OBJECT
 public:
  OverlayHost(const AnimationSwitch& performance, QWidget* surface);

  void add(Overlay overlay);
  // Shows the overlays whose flag is up and removes the others.
  void sync();

  // The shown overlay of that name (not one on its way out), or null.
  OverlayLayer* layer(const QString& name) const;
  // The topmost shown overlay, or null.
  OverlayLayer* topLayer() const;
  bool hasShownLayer() const { return topLayer() != nullptr; }
  // Names of the shown overlays, bottom to top.
  QStringList shownNames() const;

  const AnimationSwitch& performance() const { return performance_; }
  QWidget* surface() const { return surface_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class OverlayLayer;
  void restack();
  // Gives the keyboard to the topmost modal overlay (its content's focus proxy, if it names one),
  // unless it is already inside the overlay's content; called again once a content has come in.
  void focusTop();
  void keepFocus(QWidget* now);

  const AnimationSwitch& performance_;
  QWidget* surface_;
  std::vector<Overlay> entries_;  // by z
  std::vector<QPointer<OverlayLayer>> layers_;
  bool syncing_ = false;
  bool syncAgain_ = false;
};

}  // namespace ui::kit
