#include "platform/ChildProcesses.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

ChildProcesses& ChildProcesses::shared() {
  static ChildProcesses* registry = new ChildProcesses;  // lives for the whole process
  return *registry;
}

ChildProcesses::ChildProcesses(QObject* parent) : QObject(parent) {}

QProcess* ChildProcesses::start(const QString& program, const QStringList& arguments,
                                const Options& options, QString* error) {
  auto* process = new QProcess(this);
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(options.channelMode);
  if (!options.workingDirectory.isEmpty()) process->setWorkingDirectory(options.workingDirectory);
  if (!options.extraEnvironment.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : options.extraEnvironment) {
      const qsizetype eq = entry.indexOf(QLatin1Char('='));
      if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process->setProcessEnvironment(env);
  }
  const pid_t parent = ::getpid();
  const int deathSignal = options.parentDeathSignal;
  process->setChildProcessModifier([parent, deathSignal] {
    // Runs in the child between fork and exec: only async-signal-safe calls here.
    ::setpgid(0, 0);
    if (deathSignal > 0) ::prctl(PR_SET_PDEATHSIG, deathSignal);
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
  });

  process->start(QIODevice::ReadWrite);
  if (!process->waitForStarted(5000)) {
    const QString reason = process->errorString();
    if (error) *error = reason;
    dlog(QStringLiteral("❌ Failed to start ") + program + QStringLiteral(": ") + reason);
    delete process;
    return nullptr;
  }
  children_.push_back(process);
  const bool autoDelete = options.deleteWhenFinished;
  connect(process, &QProcess::finished, this, [this, process, autoDelete] {
    std::erase(children_, process);
    if (autoDelete) process->deleteLater();
  });
  connect(process, &QObject::destroyed, this, [this, process] { std::erase(children_, process); });
  return process;
}

bool ChildProcesses::isRunningChild(const QProcess* process) const {
  if (!process) return false;
  if (std::find(children_.begin(), children_.end(), process) == children_.end()) return false;
  return process->state() != QProcess::NotRunning && process->processId() > 0;
}

std::vector<QProcess*> ChildProcesses::runningChildren() const {
  std::vector<QProcess*> result;
  for (QProcess* p : children_) {
    if (isRunningChild(p)) result.push_back(p);
  }
  return result;
}

bool ChildProcesses::signalGroup(QProcess* process, int sig) {
  // While the process object still reports it running on this thread, the child has not been
  // reaped, so neither its PID nor its group can belong to anybody else.
  if (!isRunningChild(process)) return false;
  const pid_t pid = static_cast<pid_t>(process->processId());
  if (::kill(-pid, sig) == 0) return true;
  return ::kill(pid, sig) == 0;
}

bool ChildProcesses::signal(QProcess* process, int sig) { return signalGroup(process, sig); }

bool ChildProcesses::stop(QProcess* process, int firstSignal, int graceMs) {
  if (!isRunningChild(process)) return true;
  signalGroup(process, firstSignal);
  if (process->waitForFinished(graceMs)) return true;
  dlog(QStringLiteral("⚠️ Child process ") + QString::number(process->processId()) +
       QStringLiteral(" did not exit, killing it"));
  signalGroup(process, SIGKILL);
  return process->waitForFinished(2000);
}

void ChildProcesses::stopAll(int firstSignal, int graceMs) {
  stopMatching([](const QProcess&) { return true; }, firstSignal, graceMs);
}

ChildProcesses::StopOutcome ChildProcesses::stopMatching(const std::function<bool(const QProcess&)>& matches,
                                                         int firstSignal, int graceMs) {
  std::vector<QPointer<QProcess>> selected;
  for (QProcess* p : runningChildren()) {
    if (matches(*p)) selected.emplace_back(p);
  }
  StopOutcome outcome;
  outcome.matched = static_cast<int>(selected.size());
  for (QProcess* p : selected) signalGroup(p, firstSignal);
  QDeadlineTimer deadline(graceMs);
  for (const QPointer<QProcess>& p : selected) {
    if (isRunningChild(p)) p->waitForFinished(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
  }
  for (const QPointer<QProcess>& p : selected) {
    if (!isRunningChild(p)) continue;
    signalGroup(p, SIGKILL);
    if (!p->waitForFinished(2000)) outcome.allEnded = false;
  }
  return outcome;
}

}  // namespace platform
