/*
 * Decides whether the desktop blends translucent windows: any platform other than xcb, or a
 * missing native X11 connection, counts as compositing. Under X11 the screen number is read from
 * DISPLAY, and the X server is asked whether the compositing-manager selection for that screen has
 * an owner. Each xcb reply is heap memory the caller must release with free, so the replies are
 * held in unique_ptrs with a free-calling deleter.
 */
#include "ui/windows/WindowCompositing.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace ui {
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

bool selectionOwned(xcb_connection_t* connection, const QByteArray& selection) {
  // The atom is interned with only_if_exists set, so the query never creates it; a failed request
  // yields a null reply and counts as not owned.
  const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()), selection.constData()), nullptr));
  // An atom nobody ever made was never owned.
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

int x11ScreenNumber(const QByteArray& display) {
  const qsizetype colon = display.lastIndexOf(':');
  // The dot is searched from the last colon on, so a dot in the host part is ignored: for ":1.2"
  // the colon is at 0, the dot at 2, and "2" gives screen 2.
  const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
  if (colon < 0 || dot < 0) return 0;
  bool ok = false;
  const int screen = display.mid(dot + 1).toInt(&ok);
  // Text after the dot that is not a number, or is negative, falls back to screen 0.
  return ok && screen >= 0 ? screen : 0;
}

bool desktopComposites() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return true;
  const int screen = x11ScreenNumber(qgetenv("DISPLAY"));
  return selectionOwned(connection, "_NET_WM_CM_S" + QByteArray::number(screen));
}

}  // namespace ui
