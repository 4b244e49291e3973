/*
 * Tracks whether a widget's drawing reaches the screen by filtering the events of the widget, its
 * top-level widget and that widget's QWindow. It recomputes one boolean in follow whenever any of
 * them shows, hides, is exposed, changes state or is reparented. On X11 builds it also asks the
 * server for visibility notifications on the window and reads them through a native event filter,
 * so it learns when the window is wholly covered. changed is emitted only when the boolean flips.
 */
#include "ui/kit/OnScreen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef DRAVOLIN_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace ui::kit {

// Parented to the widget, so it is deleted along with it.
OnScreen::OnScreen(QWidget* widget) : QObject(widget), widget_(widget) {
  widget_->installEventFilter(this);
  follow();
}

OnScreen::~OnScreen() {
  if (x11Window_ != 0) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool OnScreen::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange:
      // The widget's own show and hide arrive before it is (in)visible: look once they are done.
      if (watched == widget_) {
        // Queued, so the check runs after the widget's visibility has changed.
        QMetaObject::invokeMethod(this, &OnScreen::follow, Qt::QueuedConnection);
      } else {
        follow();
      }
      break;
    default:
      break;
  }
  // Returns false every time, so the watched objects still get every event.
  return false;
}

void OnScreen::follow() {
  QWidget* top = widget_->window();
  QWindow* window = top ? top->windowHandle() : nullptr;
  // The native window can be created, replaced or lost after construction, and in each case the
  // filters move to the new handle.
  if (window != window_) watch(window);
  const bool minimised = (top && top->isMinimized()) || (window && window->windowStates() & Qt::WindowMinimized);
  const bool onScreen = widget_->isVisible() && window && window->isExposed() && !minimised && !covered_;
  // Repeated checks with no change emit nothing.
  if (onScreen == onScreen_) return;
  onScreen_ = onScreen;
  emit changed(onScreen_);
}

void OnScreen::watch(QWindow* window) {
  if (window_) window_->removeEventFilter(this);
  // The widget's top-level gets a filter as well, because minimising and state changes reach that
  // top-level rather than the child.
  if (QWidget* top = widget_->window(); top && top != widget_) top->installEventFilter(this);
  window_ = window;
  // Covered state is reset for a new window, which has not been reported on yet.
  covered_ = false;
  if (!window) return;
  window->installEventFilter(this);
#ifdef DRAVOLIN_HAVE_XCB
  // X11 tells a window that it became wholly covered only when the window asks for it; the toolkit
  // does not, so the window's event mask gains the visibility changes.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
  if (!attributes) return;
  // ORs the visibility bit into the window's current mask, so the events the toolkit already asked
  // for are kept.
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  std::free(attributes);
  xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  // The application-wide native filter is installed only once, and only the newest window id is
  // followed.
  if (x11Window_ == 0) QCoreApplication::instance()->installNativeEventFilter(this);
  x11Window_ = id;
#endif
}

bool OnScreen::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef DRAVOLIN_HAVE_XCB
  if (eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The mask clears the high bit X11 sets on events sent by other clients.
  if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
  const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
  if (visibility->window != x11Window_) return false;
  // Only full obscuring counts as covered; partial and unobscured states clear it.
  covered_ = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
  follow();
#else
  Q_UNUSED(eventType)
  Q_UNUSED(message)
#endif
  return false;
}

}  // namespace ui::kit
