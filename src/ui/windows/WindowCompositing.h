#pragma once

#include <QByteArray>

namespace ui {

// Whether the desktop blends translucent windows over what lies behind them. Under X11 that is
// when a compositing manager owns the selection "_NET_WM_CM_S<screen>"; Wayland always composites,
// and so do off-screen pictures.
bool desktopComposites();

// The screen number of an X11 display name (":1.2" -> 2; 0 when it names none).
int x11ScreenNumber(const QByteArray& display);

}  // namespace ui
