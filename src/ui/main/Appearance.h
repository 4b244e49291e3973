#pragma once

#include <QColor>

namespace ui {

// The program's one look: the Fusion style with a dark palette, and the window icon.
void applyAppearance();

// Colours of the system palette that the views use by name.
namespace SystemColor {
inline QColor orange() { return QColor(255, 159, 10); }
inline QColor windowBackground() { return QColor(30, 30, 32); }
}  // namespace SystemColor

}  // namespace ui
