#pragma once

#include "model/AppTheme.h"

#include <QObject>

namespace model {
class Settings;
}

namespace app {

// The appearance theme the user chose, kept under "AppTheme". Every installation is moved once to
// the automatic theme ("MigratedToAutoTheme_v2"); the automatic theme resolves by the operating
// system, which here is never the one with the glass look, so Auto shows as Dark.
class ThemeManager : public QObject {
  Q_OBJECT
 public:
  // What a theme's window and card backgrounds are filled with.
  enum class Background { controlBackground, clear };

  // Restores the stored theme, or (once per installation) moves to Auto and stores it.
  explicit ThemeManager(model::Settings& settings, QObject* parent = nullptr);
  // The program's one manager, made on first use over the standard defaults.
  static ThemeManager& shared();

  model::AppTheme currentTheme() const { return currentTheme_; }
  // Stores the theme under "AppTheme" at every call, also of the theme already held, and
  // announces it.
  void setCurrentTheme(model::AppTheme theme);

  // The theme that is drawn: never Auto.
  model::AppTheme effectiveTheme() const { return effectiveTheme(currentTheme_); }
  static model::AppTheme effectiveTheme(model::AppTheme chosen);
  Background backgroundColor() const { return backgroundColor(effectiveTheme()); }
  static Background backgroundColor(model::AppTheme effective);

  // The major version of the system whose glass look Auto follows from version 26 on; this is not
  // that system, so 0.
  static constexpr int kGlassSystemVersion = 26;
  static constexpr int glassSystemMajorVersion() { return 0; }

 signals:
  // Every assignment, equal values included.
  void currentThemeChanged(model::AppTheme theme);

 private:
  model::Settings& settings_;
  model::AppTheme currentTheme_ = model::AppTheme::auto_;
};

}  // namespace app
