#include "app/ThemeManager.h"

#include "model/Settings.h"
#include "platform/Defaults.h"

namespace app {

using model::AppTheme;

ThemeManager::ThemeManager(model::Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {
  if (!settings_.value(model::keys::migratedToAutoTheme)) {
    // Once per installation: whatever an earlier version stored gives way to Auto.
    currentTheme_ = AppTheme::auto_;
    settings_.set(model::keys::migratedToAutoTheme, true);
    settings_.set(model::keys::appTheme, model::appThemeText(AppTheme::auto_));
    return;
  }
  // Absent reads as "Auto"; a text that names no theme gives Auto and stays stored as it is.
  currentTheme_ = model::appThemeFromText(settings_.value(model::keys::appTheme)).value_or(AppTheme::auto_);
}

ThemeManager& ThemeManager::shared() {
  // Kept for the life of the process, never torn down behind the objects that still use it.
  static auto* settings = new model::Settings(platform::Defaults::standard());
  static auto* manager = new ThemeManager(*settings);
  return *manager;
}

void ThemeManager::setCurrentTheme(AppTheme theme) {
  currentTheme_ = theme;
  settings_.set(model::keys::appTheme, model::appThemeText(theme));
  emit currentThemeChanged(theme);
}

AppTheme ThemeManager::effectiveTheme(AppTheme chosen) {
  if (chosen != AppTheme::auto_) return chosen;
  return glassSystemMajorVersion() >= kGlassSystemVersion ? AppTheme::glassMacOS26 : AppTheme::dark;
}

ThemeManager::Background ThemeManager::backgroundColor(AppTheme effective) {
  return effective == AppTheme::glassMacOS26 ? Background::clear : Background::controlBackground;
}

}  // namespace app
