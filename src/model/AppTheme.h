#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace model {

// The visual themes, in declaration order. (`auto_` because `auto` is a keyword.)
enum class AppTheme { dark, classic, glass, glassMacOS26, auto_ };

// The stored text: "Dark", "Classic", "Glass", "GlassMacOS26", "Auto".
QString appThemeText(AppTheme theme);
// The theme whose text is exactly `text` (case-sensitive, no trimming); nullopt otherwise.
std::optional<AppTheme> appThemeFromText(const QString& text);
// Every theme, in declaration order.
const QList<AppTheme>& allAppThemes();
// Localized name and one-line description shown by the settings sheet (English when untranslated).
QString appThemeDisplayName(AppTheme theme);
QString appThemeDescription(AppTheme theme);

}  // namespace model
