/*
 * Builds the main window's appearance from settings. The transparency is raised to at least 0.2,
 * and loading writes that floor back only when the stored value was lower.
 */
#include "ui/main/WindowAppearance.h"

#include "model/Settings.h"

#include <algorithm>
#include <cmath>

namespace ui {
WindowAppearance readWindowAppearance(const model::Settings& settings) {
  return {std::max(settings.value(model::keys::appTransparency), kMinimumTransparency),
          settings.value(model::keys::appColorTint)};
}

WindowAppearance loadWindowAppearance(model::Settings& settings) {
  const WindowAppearance appearance = readWindowAppearance(settings);
  if (settings.value(model::keys::appTransparency) < kMinimumTransparency) {
    settings.set(model::keys::appTransparency, appearance.transparency);
  }
  return appearance;
}

double tintOpacity(double tint) {
  const double opacity = tint * 0.1;
  // A tenth of the tint, clamped to [0, 1]. For example, tint 4 gives 0.4 and tint 12 gives 1. A
  // NaN or infinite product gives 0.
  return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
}

}  // namespace ui
