#pragma once

namespace model {
class Settings;
}

namespace ui {

// The user's appearance of the main window, from "AppTransparency" and "AppColorTint".
struct WindowAppearance {
  double transparency = 1.0;  // opacity of the download-manager window, never below 0.2
  double tint = 0.5;          // strength of the blue tint, as stored (unbounded)
};

inline constexpr double kMinimumTransparency = 0.2;

// Reads both keys as the window does when it is built: an absent value, or one that is not a
// number, reads as 1.0 (transparency) and 0.5 (tint). Writes nothing.
WindowAppearance readWindowAppearance(const model::Settings& settings);

// Reads both keys again, and stores 0.2 under "AppTransparency" when the stored value is below
// it (a stored 0.2 is left alone).
WindowAppearance loadWindowAppearance(model::Settings& settings);

// The opacity of the blue tint over the window: a tenth of the tint, kept within [0, 1].
double tintOpacity(double tint);

}  // namespace ui
