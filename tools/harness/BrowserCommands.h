#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The harness's browser-integration commands: "extensionStatus" answers {"ok":true,"status":S}
// with S the extension's status by the program's rule ("enabled", "disabled", "notInstalled").
class BrowserCommands {
 public:
  using Writer = std::function<void(const QJsonObject&)>;
  explicit BrowserCommands(Writer writer) : writer_(std::move(writer)) {}

  // Handles `command` when it is one of these; false otherwise.
  bool handle(const QString& name, const QJsonObject& command);

 private:
  Writer writer_;
};
