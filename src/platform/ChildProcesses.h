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

  // How long a child has for its first signal before it is killed, and how long a killed child
  // may take to be reaped before its stop gives up on it.
  static constexpr int kGraceMs = 2000;
  static constexpr int kKillWaitMs = 2000;

  // Ends a child in escalating steps and returns at once: `firstSignal` to its process group now,
  // SIGKILL once `graceMs` have passed on the platform clock and it is still there. `done` runs
  // once, on this thread, from the event loop: true when the child has been reaped, false when it
  // was still there `kKillWaitMs` after the kill. For a process this registry did not start or that
  // has already ended nothing is signalled and `done(true)` follows.
  using Stopped = std::function<void(bool ended)>;
  void stop(QProcess* process, int firstSignal = SIGTERM, int graceMs = kGraceMs, Stopped done = {});
  // Sends one signal to a running child's process group without waiting.
  bool signal(QProcess* process, int sig);
  // The same for several children: those that `matches` selects among the running ones (signals
  // first to all, then one shared grace period, then kills). `done` tells how many were selected
  // and whether all of them have been reaped.
  struct StopOutcome {
    int matched = 0;
    bool allEnded = true;
  };
  using StoppedAll = std::function<void(const StopOutcome&)>;
  void stopMatching(const std::function<bool(const QProcess&)>& matches, int firstSignal = SIGTERM,
                    int graceMs = kGraceMs, StoppedAll done = {});
  // Every running child.
  void stopAll(int firstSignal = SIGTERM, int graceMs = kGraceMs, StoppedAll done = {});
  // Stops begun and not yet done.
  int stopsUnderWay() const { return stopsUnderWay_; }

  bool isRunningChild(const QProcess* process) const;
  std::vector<QProcess*> runningChildren() const;

 private:
  explicit ChildProcesses(QObject* parent = nullptr);
  class StopRun;
  bool signalGroup(QProcess* process, int sig);
  std::vector<QProcess*> children_;
  int stopsUnderWay_ = 0;
};

}  // namespace platform
