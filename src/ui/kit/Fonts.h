#pragma once

#include <QFont>

namespace ui::kit {

enum class FontDesign { standard, rounded, monospaced };

// The system font at `pixelSize` (1 pt = 1 px): Inter where it is installed, the desktop's sans
// otherwise. There is no rounded face; the rounded design falls back to the standard one.
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard);

// The family that systemFont uses.
QString systemFamily();
// Starts reading the system's font configuration (its files and the caches of every installed
// font, several milliseconds) on a thread of its own. Called at the very start of the program,
// before the application object exists; the font database then finds it read.
void readFontConfigurationAhead();
// Starts reading the font database (and choosing the family) on a thread of the global pool, once
// the configuration is read, so that the first text the windows lay out finds it read: the font
// database locks itself, a first use on this thread meanwhile waits for it.
void readFontsAhead();

}  // namespace ui::kit
