/*
 * Serves the harness's "settings" command by driving a SettingsSheet object instead of a window.
 * handle accepts only that name and builds a new sheet on "show". It then runs the op and calls
 * finish. finish closes any open alerts, collecting their titles, and writes the answer unless the
 * sheet is awaiting a permission. While that permission is pending, answerPending_ stays set and
 * further settings commands are refused. The sheet's permissionAnswered signal then calls finish
 * again to write the delayed answer.
 */
#include "SettingsCommands.h"

#include "app/AppServices.h"
#include "app/Program.h"
#include "app/SettingsSheet.h"
#include "app/ThemeManager.h"
#include "manager/DownloadManagerViewModel.h"

SettingsCommands::SettingsCommands(app::Program& program, Writer writer, QObject* parent)
    : QObject(parent), program_(program), writer_(std::move(writer)) {}

SettingsCommands::~SettingsCommands() = default;

bool SettingsCommands::handle(const QString& name, const QJsonObject& command) {
  // Every "settings" command returns true, failures included, because each one is answered here
  // and the session must not report it as unknown.
  if (name != QLatin1String("settings")) return false;
  // Only one settings answer can be outstanding; a second command is refused rather than queued.
  if (answerPending_) {
    fail(QStringLiteral("a settings command is still waiting for its permission answer"));
    return true;
  }
  const QString op = command.value(QStringLiteral("op")).toString();
  if (op == QLatin1String("show")) {
    // Every opening builds a new sheet.
    const app::AppServices services = program_.services();
    // Assigning replaces any earlier sheet; the unique_ptr destroys the old sheet and with it its
    // connection.
    sheet_ = std::make_unique<app::SettingsSheet>(program_.viewModel(), services.notifications, services.themeManager(),
                                                  services.launchAtStartup, services.settings);
    connect(sheet_.get(), &app::SettingsSheet::permissionAnswered, this, [this] {
      // The signal can fire while no answer is pending, and then nothing is written.
      if (answerPending_) finish();
    });
  } else if (!sheet_ || !sheet_->isShown()) {
    fail(QStringLiteral("the settings sheet is not shown"));
    return true;
  }
  // Alert titles are gathered per command, so they are cleared before the op runs.
  alerts_ = {};
  const QString error = run(op, command);
  if (!error.isEmpty()) {
    // Alerts the failed op raised are closed, so none stays up for the next command.
    closeAlerts();
    fail(error);
    return true;
  }
  // The flag is set before finish, so it stays set when finish returns early to wait for a
  // permission.
  answerPending_ = true;
  finish();
  return true;
}

QString SettingsCommands::run(const QString& op, const QJsonObject& command) {
  app::SettingsSheet& sheet = *sheet_;
  if (op == QLatin1String("show")) {
    sheet.loadCurrentSettings();
  } else if (op == QLatin1String("set")) {
    return set(command);
  } else if (op == QLatin1String("resetAppearance")) {
    sheet.resetAppearance();
  } else if (op == QLatin1String("resetToDefaults")) {
    sheet.resetToDefaults();
  } else if (op == QLatin1String("save")) {
    sheet.save();
  } else if (op == QLatin1String("cancel")) {
    sheet.cancel();
  } else {
    return QStringLiteral("unknown op: ") + op;
  }
  return {};
}

QString SettingsCommands::set(const QJsonObject& command) {
  app::SettingsSheet& sheet = *sheet_;
  const QString control = command.value(QStringLiteral("control")).toString();
  const QJsonValue value = command.value(QStringLiteral("value"));
  using Flag = void (app::SettingsSheet::*)(bool);
  // The boolean controls share one table. Their value must be a JSON boolean, so
  // {"control":"useSystemTray","value":1} is refused.
  const std::pair<const char*, Flag> flags[] = {
      {"launchAtStartup", &app::SettingsSheet::setLaunchAtStartup},
      {"useSystemTray", &app::SettingsSheet::setUseSystemTray},
      {"showCompletionWindow", &app::SettingsSheet::setShowCompletionWindow},
      {"showInMenuBar", &app::SettingsSheet::setShowInMenuBar},
      {"notifications", &app::SettingsSheet::setNotificationsEnabled},
      {"notificationSound", &app::SettingsSheet::setNotificationSoundEnabled},
  };
  for (const auto& [name, setter] : flags) {
    if (control != QLatin1String(name)) continue;
    if (!value.isBool()) return QStringLiteral("\"value\" must be true or false");
    (sheet.*setter)(value.toBool());
    return {};
  }
  // Numbers pass to the sheet unchecked here; any range rule is the sheet's.
  if (control == QLatin1String("transparency") || control == QLatin1String("colorTint")) {
    if (!value.isDouble()) return QStringLiteral("\"value\" must be a number");
    if (control == QLatin1String("transparency")) {
      sheet.setAppTransparency(value.toDouble());
    } else {
      sheet.setAppColorTint(value.toDouble());
    }
  } else if (control == QLatin1String("language")) {
    if (!value.isString()) return QStringLiteral("\"value\" must be a text");
    sheet.setSelectedLanguage(value.toString());
  } else if (control == QLatin1String("theme")) {
    // A non-string value reads as empty text and is looked up like any other theme name.
    const auto theme = model::appThemeFromText(value.toString());
    if (!theme) return QStringLiteral("unknown theme: ") + value.toString();
    sheet.selectTheme(*theme);
  } else {
    return QStringLiteral("unknown control: ") + control;
  }
  return {};
}

void SettingsCommands::closeAlerts() {
  // Each current alert is answered with button 0 until none remains, so an alert raised by
  // answering another is collected too.
  while (const app::AlertRequest* alert = sheet_->currentAlert()) {
    alerts_.append(alert->title);
    sheet_->answerAlert(0);
  }
}

void SettingsCommands::finish() {
  closeAlerts();
  // Returning here leaves answerPending_ set; permissionAnswered later calls finish again.
  if (sheet_->isAwaitingPermission()) return;  // answered when the permission comes
  answerPending_ = false;
  writer_({{"ok", true}, {"shown", sheet_->isShown()}, {"sheet", sheetValues()}, {"alerts", alerts_}});
}

QJsonObject SettingsCommands::sheetValues() const {
  // The answer reports the sheet's current values, not the saved settings, so unsaved changes show
  // up.
  const app::SettingsSheet::Values v = sheet_->values();
  return {{"launchAtStartup", v.launchAtStartup},
          {"language", v.language},
          {"useSystemTray", v.useSystemTray},
          {"showCompletionWindow", v.showCompletionWindow},
          {"showInMenuBar", v.showInMenuBar},
          {"notifications", v.notifications},
          {"notificationSound", v.notificationSound},
          {"transparency", v.transparency},
          {"colorTint", v.colorTint},
          {"theme", model::appThemeText(v.theme)}};
}

void SettingsCommands::fail(const QString& error) { writer_({{"ok", false}, {"error", error}}); }
