/*
 * Answers the harness's "extensionStatus" command with the status name, and returns false for
 * every other command.
 */
#include "BrowserCommands.h"

#include "browser/ExtensionStatus.h"

bool BrowserCommands::handle(const QString& name, const QJsonObject& command) {
  (void)command;
  if (name != QLatin1String("extensionStatus")) return false;
  const browser::ExtensionStatus status = browser::ExtensionStatusCheck::check();
  writer_({{"ok", true}, {"status", browser::ExtensionStatusCheck::name(status)}});
  return true;
}
