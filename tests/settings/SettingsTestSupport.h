#pragma once

#include "TempHome.h"

#include "app/NotificationManager.h"
#include "app/Program.h"
#include "app/SettingsSheet.h"
#include "app/ThemeManager.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/AppSettings.h"
#include "platform/Defaults.h"
#include "platform/LaunchAtStartupManager.h"

#include <QByteArray>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace settingstest {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.toUtf8().constData(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A temporary home with the whole program, a theme manager and a login item of its own, and the
// settings sheet over them. System autostart folders point inside the home too.
class SheetEnvironment {
 public:
  SheetEnvironment() : systemDirs_("XDG_CONFIG_DIRS", home() + "/system-xdg") {}
  ~SheetEnvironment() {
    sheet.reset();
    themes.reset();
    program.reset();
  }

  QString home() const { return QString::fromStdString(home_.path()); }
  platform::Defaults& defaults() { return platform::Defaults::standard(); }

  // The program and the download manager (made on first use, after the test prepared the home).
  app::Program& theProgram() {
    if (!program) {
      program = std::make_unique<app::Program>();
      program->viewModel();
      themes = std::make_unique<app::ThemeManager>(program->settings());
    }
    return *program;
  }
  manager::DownloadManagerViewModel& viewModel() { return theProgram().viewModel(); }

  // Builds a new sheet (over `notifications` when given) and shows it.
  app::SettingsSheet& open(app::NotificationManager* notifications = nullptr) {
    app::Program& p = theProgram();
    sheet.reset();
    sheet = std::make_unique<app::SettingsSheet>(p.viewModel(), notifications ? *notifications : p.notifications(),
                                                 *themes, login, p.settings());
    sheet->loadCurrentSettings();
    return *sheet;
  }

  // Closes every alert that is up or waiting, with its first button; their titles in order.
  QStringList closeAlerts() {
    QStringList titles;
    while (const app::AlertRequest* alert = sheet->currentAlert()) {
      titles << alert->title;
      sheet->answerAlert(0);
    }
    return titles;
  }

  // The settings record as stored, if it is.
  std::optional<model::AppSettings> storedRecord() {
    const auto bytes = defaults().data(QStringLiteral("appSettings"));
    if (!bytes) return std::nullopt;
    return model::AppSettings::fromJsonData(*bytes);
  }
  QJsonValue stored(const char* key) { return defaults().object(QString::fromLatin1(key)).value_or(QJsonValue::Undefined); }

 private:
  testsupport::TempHome home_;
  ScopedEnv systemDirs_;

 public:
  platform::LaunchAtStartupManager login{QStringLiteral("/opt/dravolin/dravolin")};
  std::unique_ptr<app::Program> program;
  std::unique_ptr<app::ThemeManager> themes;
  std::unique_ptr<app::SettingsSheet> sheet;
};

}  // namespace settingstest
