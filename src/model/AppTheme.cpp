/*
 * Gives each theme two kinds of text. A fixed English name is stored in settings and read back by
 * matching it against every listed theme. Translated display names and descriptions come from the
 * "AppTheme" translation context and are for the user. The stored names must stay unchanged and
 * distinct, or saved settings stop matching.
 */
#include "model/AppTheme.h"

#include <QCoreApplication>

namespace model {
namespace {

QString tr(const char* text, const char* comment) { return QCoreApplication::translate("AppTheme", text, comment); }

}  // namespace

QString appThemeText(AppTheme theme) {
  switch (theme) {
    case AppTheme::dark: return QStringLiteral("Dark");
    case AppTheme::classic: return QStringLiteral("Classic");
    case AppTheme::glass: return QStringLiteral("Glass");
    case AppTheme::glassMacOS26: return QStringLiteral("GlassMacOS26");
    case AppTheme::auto_: return QStringLiteral("Auto");
  }
  // Reached only for a value outside the enumerators, which is then written as "Auto".
  return QStringLiteral("Auto");
}

// Matching is exact and case-sensitive: "Glass" gives glass, while "glass" or "Glass macOS 26"
// gives nullopt. Only themes in allAppThemes can be read back.
std::optional<AppTheme> appThemeFromText(const QString& text) {
  for (AppTheme t : allAppThemes()) {
    if (appThemeText(t) == text) return t;
  }
  return std::nullopt;
}

const QList<AppTheme>& allAppThemes() {
  // Built once on first call and shared by every caller afterwards.
  static const QList<AppTheme> all{AppTheme::dark, AppTheme::classic, AppTheme::glass, AppTheme::glassMacOS26,
                                   AppTheme::auto_};
  return all;
}

QString appThemeDisplayName(AppTheme theme) {
  switch (theme) {
    case AppTheme::dark: return tr("Dark", "Dark theme");
    case AppTheme::classic: return tr("Classic", "Classic theme");
    case AppTheme::glass: return tr("Glass", "Glass theme");
    case AppTheme::glassMacOS26: return tr("Glass macOS 26", "Glass macOS 26 theme");
    case AppTheme::auto_: return tr("Auto", "Auto theme");
  }
  // An empty string for a value outside the enumerators, unlike appThemeText's "Auto" fallback.
  return {};
}

QString appThemeDescription(AppTheme theme) {
  switch (theme) {
    case AppTheme::dark: return tr("Modern dark theme with transparency", "Dark theme description");
    case AppTheme::classic: return tr("Traditional macOS appearance", "Classic theme description");
    case AppTheme::glass: return tr("Frosted glass effect with neon accents", "Glass theme description");
    case AppTheme::glassMacOS26:
      return tr("Modern glassmorphic design for macOS 26+", "Glass macOS 26 theme description");
    case AppTheme::auto_: return tr("Automatically adapts to your macOS version", "Auto theme description");
  }
  return {};
}

}  // namespace model
