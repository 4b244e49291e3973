#pragma once

#include <QColor>
#include <QStringView>

namespace ui {

// The dark scheme's named colours, as the views use them by name.
namespace SystemColor {
inline QColor orange() { return QColor(255, 159, 10); }
inline QColor blue() { return QColor(10, 132, 255); }
inline QColor green() { return QColor(48, 209, 88); }
inline QColor red() { return QColor(255, 69, 58); }
inline QColor purple() { return QColor(191, 90, 242); }
inline QColor indigo() { return QColor(94, 92, 230); }
inline QColor cyan() { return QColor(100, 210, 255); }
inline QColor teal() { return QColor(64, 200, 224); }
inline QColor yellow() { return QColor(255, 214, 10); }
inline QColor gray() { return QColor(142, 142, 147); }
inline QColor pink() { return QColor(255, 55, 95); }
// The backgrounds of controls and of text areas, and the hairlines between items.
inline QColor controlBackground() { return QColor(30, 30, 30); }
inline QColor textBackground() { return QColor(30, 30, 30); }
inline QColor separator() { return QColor(255, 255, 255, 26); }
// The accent of controls and selections.
inline QColor accent() { return blue(); }
inline QColor windowBackground() { return QColor(30, 30, 32); }
// Text and symbol colours by rank.
inline QColor primary() { return QColor(255, 255, 255, 217); }
inline QColor secondary() { return QColor(235, 235, 245, 153); }
inline QColor tertiary() { return QColor(235, 235, 245, 77); }
inline QColor quaternary() { return QColor(235, 235, 245, 46); }
}  // namespace SystemColor

// `color` with its alpha multiplied by `opacity` (clamped into [0, 1]).
inline QColor withOpacity(QColor color, double opacity) {
  const double a = opacity < 0 ? 0 : (opacity > 1 ? 1 : opacity);
  color.setAlphaF(static_cast<float>(color.alphaF() * a));
  return color;
}

// The colour `t` of the way from `from` to `to` (t clamped into [0, 1]), alpha included: a colour
// that follows an animated value.
inline QColor mix(const QColor& from, const QColor& to, double t) {
  const double f = t < 0 ? 0 : (t > 1 ? 1 : t);
  auto step = [f](float a, float b) { return static_cast<float>(a + (b - a) * f); };
  return QColor::fromRgbF(step(from.redF(), to.redF()), step(from.greenF(), to.greenF()),
                          step(from.blueF(), to.blueF()), step(from.alphaF(), to.alphaF()));
}

// Translucent fills standing in for the platform's materials (there is no behind-window blur
// here): the thinner the material, the more of what lies beneath shows through.
namespace Material {
inline QColor ultraThin() { return QColor(56, 56, 62, 92); }
inline QColor thin() { return QColor(50, 50, 56, 150); }
inline QColor popover() { return QColor(40, 40, 44, 245); }
// A material under a card that floats over other content: without a blur of what lies beneath,
// only a nearly opaque fill keeps the card readable.
inline QColor floating() { return QColor(38, 38, 42, 248); }
inline QColor hudWindow() { return QColor(24, 24, 27); }
}  // namespace Material

namespace kit {

// A colour from hexadecimal text: "#RGB", "RRGGBB" or "AARRGGBB" (an optional "0x"), anything that
// is neither a letter nor a digit trimmed from both ends first. The form follows the length of the
// trimmed text; digits are read up to the first character that is not one. Any other length gives
// the all but transparent colour (1, 1, 0) at alpha 1 of 255.
QColor colorFromHex(QStringView hex);

}  // namespace kit

}  // namespace ui
