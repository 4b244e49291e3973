#pragma once

#include <QObject>

namespace app {

// Owns the program's life cycle: start-up, and the one quit path that the menu, the window
// manager and the termination signals all take.
class ApplicationShell : public QObject {
  Q_OBJECT
 public:
  explicit ApplicationShell(QObject* parent = nullptr);

  // Wires the quit signals and the will-terminate notification. Needs a QCoreApplication.
  void start();

  // The quit path: asks everything to stop and save ("SaveActualProgressFromFiles", then
  // "SaveDownloadStatesBeforeTermination"), lets their follow-up steps run, flushes the settings,
  // ends the event loop with status 0; on the way out the will-terminate notification is posted and
  // the program's own child processes are stopped.
  void requestQuit();

  // Diagnostics off unless DRAVOLIN_LOG=1, the engine's lines routed through the same logger.
  static void configureDiagnostics();

  // Runs the event loop until no deferred step is due within `maxMs`, at most `maxMs`.
  static void settle(int maxMs);

 private:
  bool quitting_ = false;
};

}  // namespace app
