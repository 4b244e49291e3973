#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <vector>

namespace platform {

// The program's own child processes. Every child starts without a shell, in a process group of
// its own, with a parent-death signal, and is recorded here. Signals go only to recorded children
// that have not been reaped yet, so a PID that was reused by another program is never touched.
class ChildProcesses : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString workingDirectory;
    QStringList extraEnvironment;  // "NAME=value" entries added to the inherited environment
    QProcess::ProcessChannelMode channelMode = QProcess::SeparateChannels;
    int parentDeathSignal = SIGKILL;
    bool deleteWhenFinished = true;  // deleteLater() after finished() has been delivered
  };

  static ChildProcesses& shared();

  // Starts `program` with `arguments`. Returns the running process (owned by this registry), or
  // nullptr with `error` filled when it could not start.
  QProcess* start(const QString& program, const QStringList& arguments, const Options& options,
                  QString* error = nullptr);
  QProcess* start(const QString& program, const QStringList& arguments) {
    return start(program, arguments, Options{});
  }

  // Ends a child in escalating steps: `firstSignal` to its process group, up to `graceMs` for it
  // to exit, then SIGKILL. Returns true when the child has ended. Does nothing for a process this
  // registry did not start or that has already ended.
  bool stop(QProcess* process, int firstSignal = SIGTERM, int graceMs = 2000);
  // Sends one signal to a running child's process group without waiting.
  bool signal(QProcess* process, int sig);
  // Stops every running child (signals first to all, then one shared grace period, then kills).
  void stopAll(int firstSignal = SIGTERM, int graceMs = 2000);
  // The same for the running children that `matches` selects. Tells how many it selected and
  // whether all of them have ended.
  struct StopOutcome {
    int matched = 0;
    bool allEnded = true;
  };
  StopOutcome stopMatching(const std::function<bool(const QProcess&)>& matches, int firstSignal = SIGTERM,
                           int graceMs = 2000);

  bool isRunningChild(const QProcess* process) const;
  std::vector<QProcess*> runningChildren() const;

 private:
  explicit ChildProcesses(QObject* parent = nullptr);
  bool signalGroup(QProcess* process, int sig);
  std::vector<QProcess*> children_;
};

}  // namespace platform
