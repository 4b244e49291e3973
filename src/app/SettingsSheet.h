#pragma once

#include "app/AlertRequest.h"
#include "model/AppTheme.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace manager {
class DownloadManagerViewModel;
}
namespace model {
class Settings;
}
namespace platform {
class LaunchAtStartupManager;
}

namespace app {

class NotificationManager;
class ThemeManager;

// What a slider's percentage label shows: the value times 100 cut to its integer part (0.549
// shows 54), then "%".
int settingsPercent(double value);
QString settingsPercentText(double value);

// The settings sheet without its widgets: the values of its ten controls, where each is kept and
// when each is written, and the operations behind its buttons. The view binds its controls to the
// getters, writes through the setters (as a control would: the value, then its change handler),
// and shows `currentAlert()` as a modal card until it answers it.
//
// Kept where: the login item (LaunchAtStartupManager); "AppLanguage" and "AppleLanguages";
// the view model's settings record (use system tray, show completion window, show in menu bar);
// the notification service's two switches; the theme manager's theme; "AppTransparency" and
// "AppColorTint". A change handler runs for a watched value (launch at startup, the record's
// two stored flags, the language, transparency, tint) whenever it differs from what the sheet last
// handled, once the operation that changed it is over, whoever changed it, while the sheet is
// shown. Cancel undoes nothing.
class SettingsSheet : public QObject {
  Q_OBJECT
 public:
  // The values the controls show (also what the harness reports).
  struct Values {
    bool launchAtStartup = false;
    QString language;
    bool useSystemTray = false;
    bool showCompletionWindow = true;
    bool showInMenuBar = true;
    bool notifications = true;
    bool notificationSound = true;
    double transparency = 1.0;
    double colorTint = 0.5;
    model::AppTheme theme = model::AppTheme::auto_;
    bool operator==(const Values&) const = default;
  };

  static constexpr double kMinimumTransparency = 0.3;
  static constexpr double kSliderStep = 0.05;

  // Builds the sheet: the login item's state, the stored language ("English" when none), the
  // stored transparency (at least 0.3) and tint. Nothing is written and no handler runs until the
  // sheet is shown (`loadCurrentSettings`).
  SettingsSheet(manager::DownloadManagerViewModel& viewModel, NotificationManager& notifications,
                ThemeManager& themeManager, platform::LaunchAtStartupManager& launchAtStartup,
                model::Settings& settings, QObject* parent = nullptr);
  ~SettingsSheet() override;

  // "English", "العربية", "Français".
  static const QStringList& languages();

  // ---- The controls' values ------------------------------------------------------------------
  bool launchAtStartup() const { return launchAtStartup_; }
  const QString& selectedLanguage() const { return selectedLanguage_; }
  bool useSystemTray() const;
  bool showCompletionWindow() const;
  bool showInMenuBar() const;
  bool notificationsEnabled() const;
  bool notificationSoundEnabled() const;
  double appTransparency() const { return appTransparency_; }
  double appColorTint() const { return appColorTint_; }
  model::AppTheme currentTheme() const;
  Values values() const;

  // ---- The controls, as the user moves them ---------------------------------------------------
  void setLaunchAtStartup(bool on);
  void setSelectedLanguage(const QString& language);
  void setUseSystemTray(bool on);             // the record in memory; stored by its handler
  void setShowCompletionWindow(bool on);      // the same
  void setShowInMenuBar(bool on);             // the record in memory only
  void setNotificationsEnabled(bool on);      // stores both switches; asks for permission when on
  void setNotificationSoundEnabled(bool on);  // the service's flag in memory only
  void setAppTransparency(double value);      // the slider; its handler writes
  void setAppColorTint(double value);
  // A theme card: the theme, stored, and the "Theme Changed" alert (also for the current theme).
  void selectTheme(model::AppTheme theme);

  // ---- Operations -----------------------------------------------------------------------------
  // Runs each time the sheet is shown (the first run marks it shown).
  void loadCurrentSettings();
  void applyLanguage(const QString& language);
  void updateTransparency(double value);
  void updateColorTint(double value);
  void handleNotificationPermission(bool granted);
  // The Appearance section's "Reset to Default": transparency 1.0, tint 0.5, theme Dark. No alert.
  void resetAppearance();
  // "Reset to Defaults": every preference back, the sheet stays open.
  void resetToDefaults();
  // Stores the record, the notification switches, transparency and tint (no synchronize).
  void saveAll();
  // "Save": saveAll, then the sheet ends.
  void save();
  // "Cancel" and the close button: the sheet ends; nothing is undone.
  void cancel();

  bool isShown() const { return shown_; }
  // A permission request is waiting for its answer.
  bool isAwaitingPermission() const { return awaitingPermission_ > 0; }
  // The permission alert is up (or waiting behind another alert).
  bool showNotificationAlert() const { return showNotificationAlert_; }

  // ---- Alerts ---------------------------------------------------------------------------------
  // The alert to show now (the oldest unanswered), or null. Later ones wait behind it.
  const AlertRequest* currentAlert() const;
  // Answers the current alert with the button at `index` (its completion runs, then the next
  // alert, if any, comes up).
  void answerAlert(int index);

 signals:
  // One or more of the controls' values changed.
  void changed();
  // `currentAlert()` changed (a new alert came up, or the last one went).
  void alertChanged();
  // A permission request was answered (and handled).
  void permissionAnswered();
  // The sheet ended (Save, Cancel, the close button): the view takes it down.
  void dismissed();

 private:
  // The values the change handlers watch, as last handled.
  struct Watched {
    bool launchAtStartup = false;
    bool useSystemTray = false;
    bool showCompletionWindow = true;
    QString language;
    double transparency = 1.0;
    double colorTint = 0.5;
    bool operator==(const Watched&) const = default;
  };
  class Operation;  // runs the change handlers when the outermost operation ends

  Watched watched() const;
  void runChangeHandlers();
  void publish();
  void showLanguageChangeAlert();
  void showThemeChangeAlert();
  void setShowNotificationAlert(bool shown);
  void refuseNotifications();
  void addAlert(AlertRequest alert);
  void dismiss();
  double storedNumber(const char* key, double fallback) const;

  manager::DownloadManagerViewModel& viewModel_;
  NotificationManager& notifications_;
  ThemeManager& themeManager_;
  platform::LaunchAtStartupManager& launchAtStartupManager_;
  model::Settings& settings_;

  bool launchAtStartup_ = false;
  QString selectedLanguage_;
  bool showNotificationAlert_ = false;
  double appTransparency_ = 1.0;
  double appColorTint_ = 0.5;

  bool shown_ = false;
  int operationDepth_ = 0;
  int awaitingPermission_ = 0;
  Watched handled_;
  std::optional<Values> published_;
  std::deque<AlertRequest> alerts_;
};

}  // namespace app
