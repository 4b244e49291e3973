#pragma once

#include <QObject>

#include <functional>

namespace app {

// Owns the program's life cycle: start-up, and the one quit path that the menu, the window
// manager, the desktop session and the termination signals all take.
class ApplicationShell : public QObject {
  Q_OBJECT
 public:
  explicit ApplicationShell(QObject* parent = nullptr);

  // Wires the quit signals, every request to quit the application object (QCoreApplication::quit,
  // the session manager) and the will-terminate notification. Needs a QCoreApplication.
  void start();

  // The quit path (the menu's "Quit Dravolin" may call this or QCoreApplication::quit): runs the
  // termination sequence once, then ends the event loop with status 0; on the way out the
  // will-terminate notification is posted and any child process left is stopped.
  void requestQuit();
  bool isQuitting() const { return quitting_; }

  // The termination sequence, in this order: the download manager recomputes progress from its
  // files ("SaveActualProgressFromFiles"), then saves every state
  // ("SaveDownloadStatesBeforeTermination"), the settings are flushed, the program's child
  // processes are stopped and the process clean-up runs. Each wait ends as soon as the work it
  // waits for is done, and never lasts longer than its bound. Blocks the main thread.
  void terminate();
  void postSaveActualProgress();
  void postSaveDownloadStates();
  void forceStopAllProcesses();

  // The desktop session is about to end: save everything, stop nothing. The session may still be
  // cancelled; when it ends, the program receives SIGTERM and quits through requestQuit.
  void commitData();

  // Diagnostics off unless DRAVOLIN_LOG=1, the engine's lines routed through the same logger.
  static void configureDiagnostics();

  // Runs the event loop until no deferred step is due within `maxMs`, at most `maxMs`.
  static void settle(int maxMs);
  // Runs the event loop until `done` holds, at most `maxMs`; tells whether it holds.
  static bool waitUntil(const std::function<bool()>& done, int maxMs);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Stops every child this program started and waits for them (bounded).
  static void stopChildren();
  bool quitting_ = false;
};

}  // namespace app
