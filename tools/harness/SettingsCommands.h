#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace app {
class Program;
class SettingsSheet;
}  // namespace app

// The harness's "settings" command: the settings sheet without its window. {"cmd":"settings",
// "op":OP}: "show" builds the sheet and loads it as opening it does; "set" moves one control
// ("control", "value") as the user would; "resetAppearance", "resetToDefaults", "save", "cancel"
// press their buttons. Each answer comes once any permission request it started is answered:
// {"ok":true,"shown":..., "sheet":{the ten controls' values}, "alerts":[titles, in order]}, every
// alert closed with its button. Any op but "show" fails while the sheet is closed.
class SettingsCommands : public QObject {
  Q_OBJECT
 public:
  using Writer = std::function<void(const QJsonObject&)>;
  SettingsCommands(app::Program& program, Writer writer, QObject* parent = nullptr);
  ~SettingsCommands() override;

  // Handles `command` when it is "settings"; false otherwise.
  bool handle(const QString& name, const QJsonObject& command);

 private:
  // Runs `op` on the open sheet; an error text when the command is not understood.
  QString run(const QString& op, const QJsonObject& command);
  QString set(const QJsonObject& command);
  // Closes the alerts that are up; answers once no permission request is waiting.
  void finish();
  void closeAlerts();
  QJsonObject sheetValues() const;
  void fail(const QString& error);

  app::Program& program_;
  Writer writer_;
  std::unique_ptr<app::SettingsSheet> sheet_;
  QJsonArray alerts_;        // titles closed for the command under way
  bool answerPending_ = false;
};
