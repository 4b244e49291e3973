#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace ui::kit {

// Whether what a widget draws reaches the screen now: the widget is visible, its window is
// exposed and not minimised and, where the window system tells (X11 without a compositor), not
// wholly covered by other windows. Views stop their timers and animations while it is false.
class OnScreen : public QObject, private QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit OnScreen(QWidget* widget);
  ~OnScreen() override;

  bool isOnScreen() const { return onScreen_; }

 signals:
  void changed(bool onScreen);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  void follow();
  void watch(QWindow* window);

  QWidget* widget_;
  QPointer<QWindow> window_;
  quintptr x11Window_ = 0;  // the window whose X11 visibility is followed, or 0
  bool covered_ = false;
  bool onScreen_ = false;
};

}  // namespace ui::kit
