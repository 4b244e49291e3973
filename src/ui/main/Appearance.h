#pragma once

#include "ui/kit/Colors.h"

namespace ui {

// The program's one look: the Fusion style with a dark palette, the system font (1 pt = 1 px)
// and the window icon.
void applyAppearance();

}  // namespace ui
