#pragma once

// The program on a real X server: an Xvfb display of its own with openbox, and the program started
// on it with its diagnostic lines collected. For the tests that need a window manager (closing,
// raising, clicks from outside, hand-over between launches).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

struct RunResult {
  int exitCode = -1;  // -1: did not end in time or crashed
  QString output;     // standard output, trimmed
};
// Runs a program to its end (killed after `timeoutMs`). The bounds here only end a test that
// went wrong: on a busy machine a program may take long to start.
RunResult run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
              int timeoutMs = 90000);

// Gives the program that runs with `env` a free port for its WebSocket server (the standard
// defaults of that environment's HOME get "BrowserExtensionPort", unless they hold one already),
// so that programs started by tests never reach for the fixed port together.
void useFreeBrowserExtensionPort(const QProcessEnvironment& env);

// Polls `check` until it holds, for at most `timeoutMs`.
bool eventually(const std::function<bool()>& check, int timeoutMs = 60000);

// An X server of its own (Xvfb on a free display) with openbox, for the life of the object.
class Desktop {
 public:
  explicit Desktop(const QString& folder);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Why the desktop cannot be used (empty when it can).
  QString unavailable() const;

  // Ids of the visible windows whose title matches `titlePattern` (a regular expression).
  QStringList visibleWindows(const QString& titlePattern) const;
  // Ids of the visible windows titled exactly "Dravolin".
  QStringList visibleMainWindows() const { return visibleWindows(QStringLiteral("^Dravolin$")); }
  // A left click at `x`, `y` inside the window.
  bool click(const QString& window, int x, int y) const;

  QProcessEnvironment env;

 private:
  QStringList missing_;
  bool ready_ = false;
  QProcess server_;
  QProcess windowManager_;
};

// The program started on the desktop, with its diagnostic lines collected.
class Instance {
 public:
  explicit Instance(const Desktop& desktop, const QStringList& arguments = {});
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  static QString exe();
  bool started() const { return started_; }
  bool running() const { return process_.state() == QProcess::Running; }

  // How often `line` has been written so far.
  int logged(const QString& line);
  // Ends the program as the system would; true when it quit in order. `ending()` then says how
  // it ended, and `log` holds all it wrote.
  bool terminate();
  const QString& ending() const { return ending_; }

  QProcessEnvironment env;
  QString log;

 private:
  QProcess process_;
  bool started_ = false;
  QString ending_;
};

}  // namespace testsupport
