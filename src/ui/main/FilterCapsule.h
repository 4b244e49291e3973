#pragma once

#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/Painting.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace ui {

// A capsule-shaped chip that picks a status filter of the download list. The selected chip lies
// on its colour with white semibold text and a soft shadow of the colour; the others show their
// title in the secondary colour on the ultra-thin material. A chip under the pointer grows to
// 1.05; both changes move with a spring. A click calls the chip's action and changes nothing else.
class FilterCapsule : public QAbstractButton {
  Q_OBJECT
 public:
  FilterCapsule(const QString& title, bool isSelected, const QColor& color, std::function<void()> action,
                const kit::AnimationSwitch& performance, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  const QColor& color() const { return color_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHovered() const { return hovered_; }
  // The scale the chip is drawn at now (1.05 while hovered, once the spring has settled).
  double paintScale() const { return 1.0 + 0.05 * hover_.value(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRectF capsuleRect() const;
  void setHovered(bool hovered);

  QString title_;
  QColor color_;
  bool selected_;
  bool hovered_ = false;
  kit::AnimatedValue selection_;
  kit::AnimatedValue hover_;
  kit::ShadowCache shadow_;
};

}  // namespace ui
