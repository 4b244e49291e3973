#include "ui/main/WindowAppearance.h"

#include "platform/Defaults.h"

#include <algorithm>
#include <cmath>

namespace ui {
namespace {
const QString kTransparency = QStringLiteral("AppTransparency");
const QString kTint = QStringLiteral("AppColorTint");

double storedTransparency(const platform::Defaults& defaults) { return defaults.doubleValue(kTransparency, 1.0); }
}  // namespace

WindowAppearance readWindowAppearance(const platform::Defaults& defaults) {
  return {std::max(storedTransparency(defaults), kMinimumTransparency), defaults.doubleValue(kTint, 0.5)};
}

WindowAppearance loadWindowAppearance(platform::Defaults& defaults) {
  const WindowAppearance appearance = readWindowAppearance(defaults);
  if (storedTransparency(defaults) < kMinimumTransparency) defaults.setDouble(kTransparency, appearance.transparency);
  return appearance;
}

double tintOpacity(double tint) {
  const double opacity = tint * 0.1;
  return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
}

}  // namespace ui
