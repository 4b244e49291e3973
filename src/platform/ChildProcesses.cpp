/*
 * Starts child processes through QProcess, records them in children_, and signals or stops them
 * only while they are recorded and still running. start sets up each process with a hook that runs
 * in the child between fork and exec. The hook gives the child its own process group and a
 * parent-death signal. start then waits for the launch and drops the child from the record once it
 * finishes or is destroyed. A stop request becomes a StopRun owned by the registry: it sends the
 * first signal, waits on a platform Timer, escalates to SIGKILL and answers once, while
 * stopsUnderWay_ counts the runs not yet answered.
 */
#include "platform/ChildProcesses.h"

#include "platform/Clock.h"
#include "platform/Log.h"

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
  // Parented to the registry, so a process the registry still owns is deleted together with it.
  auto* process = new QProcess(this);
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(options.channelMode);
  if (!options.workingDirectory.isEmpty()) process->setWorkingDirectory(options.workingDirectory);
  if (!options.extraEnvironment.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : options.extraEnvironment) {
      const qsizetype eq = entry.indexOf(QLatin1Char('='));
      // eq > 0 skips entries with no "=" (index -1) or an empty name (index 0). "A=b=c" sets A to
      // "b=c".
      if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process->setProcessEnvironment(env);
  }
  // Taken before fork so the child can compare its actual parent with this value.
  const pid_t parent = ::getpid();
  const int deathSignal = options.parentDeathSignal;
  process->setChildProcessModifier([parent, deathSignal] {
    // Runs in the child between fork and exec: only async-signal-safe calls here.
    ::setpgid(0, 0);
    // The death signal is armed before the parent check, so a parent that dies after the check
    // still triggers it, and one that died before it makes the child exit with 127.
    if (deathSignal > 0) ::prctl(PR_SET_PDEATHSIG, deathSignal);
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
  });

  process->start(QIODevice::ReadWrite);
  // Blocks for up to five seconds. A process that fails to start is deleted here and never enters
  // children_.
  if (!process->waitForStarted(5000)) {
    const QString reason = process->errorString();
    if (error) *error = reason;
    dlog(QStringLiteral("❌ Failed to start ") + program + QStringLiteral(": ") + reason);
    delete process;
    return nullptr;
  }
  children_.push_back(process);
  const bool autoDelete = options.deleteWhenFinished;
  // Removal from the record comes before the optional deleteLater, so isRunningChild stops
  // reporting the process as soon as finished is delivered.
  connect(process, &QProcess::finished, this, [this, process, autoDelete] {
    std::erase(children_, process);
    if (autoDelete) process->deleteLater();
  });
  // Covers a process deleted by its user, for example one started with deleteWhenFinished off, so
  // children_ never keeps a dangling pointer.
  connect(process, &QObject::destroyed, this, [this, process] { std::erase(children_, process); });
  return process;
}

bool ChildProcesses::isRunningChild(const QProcess* process) const {
  if (!process) return false;
  if (std::find(children_.begin(), children_.end(), process) == children_.end()) return false;
  // Both conditions are needed: a recorded process may be starting or already ended, and only a
  // positive PID can be signalled.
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
  // The whole group is signalled first so the child's own descendants are reached too. If that
  // call fails, the single PID is tried.
  if (::kill(-pid, sig) == 0) return true;
  return ::kill(pid, sig) == 0;
}

bool ChildProcesses::signal(QProcess* process, int sig) { return signalGroup(process, sig); }

// One stop of one or more children: it follows them until each has been reaped or the wait
// after the kill has passed, then answers once and goes.
class ChildProcesses::StopRun : public QObject {
 public:
  // Owned by the registry and counted in stopsUnderWay_ from construction. matched is fixed here
  // as the size of the selection, whatever becomes of the children later.
  StopRun(ChildProcesses& registry, std::vector<QPointer<QProcess>> children, StoppedAll done)
      : QObject(&registry),
        registry_(registry),
        children_(std::move(children)),
        done_(std::move(done)),
        timer_(Clock::current()) {
    ++registry_.stopsUnderWay_;
    outcome_.matched = static_cast<int>(children_.size());
    timer_.setSingleShot(true);
  }

  void begin(int firstSignal, int graceMs) {
    for (const QPointer<QProcess>& child : children_) {
      // Reaped children announce it through `finished`; one that goes away unannounced counts too.
      connect(child.data(), &QProcess::finished, this, [this] { check(); });
      // Queued, so check runs only after the destruction has finished, including the registry's
      // own removal of the pointer from children_.
      connect(child.data(), &QObject::destroyed, this, [this] { QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection); });
      // Returns false for a child already reaped; that child simply counts as done in allReaped.
      registry_.signalGroup(child, firstSignal);
    }
    timer_.onTimeout = [this] { kill(); };
    // A negative grace is clamped to 0, so the kill step comes on the next clock step.
    timer_.start(std::max(0, graceMs));
    // Also answers a stop that selected nothing, from the event loop.
    QMetaObject::invokeMethod(this, [this] { check(); }, Qt::QueuedConnection);
  }

 private:
  bool allReaped() const {
    return std::none_of(children_.begin(), children_.end(),
                        [this](const QPointer<QProcess>& child) { return registry_.isRunningChild(child); });
  }

  void check() {
    if (allReaped()) finish(true);
  }

  // The kill step: every child still running gets SIGKILL to its group. The same timer is then
  // reused so that, after kKillWaitMs, finish reports whether everyone was reaped.
  void kill() {
    for (const QPointer<QProcess>& child : children_) {
      if (!registry_.isRunningChild(child)) continue;
      dlog(QStringLiteral("⚠️ Child process ") + QString::number(child->processId()) +
           QStringLiteral(" did not exit, killing it"));
      registry_.signalGroup(child, SIGKILL);
    }
    timer_.onTimeout = [this] { finish(allReaped()); };
    timer_.start(kKillWaitMs);
  }

  void finish(bool allEnded) {
    // Several paths can reach finish (a finished signal, a queued check, the last timeout);
    // finished_ makes the first one the only answer.
    if (finished_) return;
    finished_ = true;
    timer_.stop();
    // The count drops before done_ runs, so a callback that reads stopsUnderWay or starts a new
    // stop sees this run as over.
    --registry_.stopsUnderWay_;
    outcome_.allEnded = allEnded;
    // deleteLater keeps the object alive until control returns to the event loop, so calling done_
    // afterwards is still valid.
    deleteLater();
    if (done_) done_(outcome_);
  }

  ChildProcesses& registry_;
  std::vector<QPointer<QProcess>> children_;
  StoppedAll done_;
  Timer timer_;
  StopOutcome outcome_;
  bool finished_ = false;
};

// Selects the process only while it is a running recorded child. Otherwise the selection is empty
// and the queued check answers true, which the adapter passes on as done(true).
void ChildProcesses::stop(QProcess* process, int firstSignal, int graceMs, Stopped done) {
  std::vector<QPointer<QProcess>> selected;
  if (isRunningChild(process)) selected.emplace_back(process);
  auto* run = new StopRun(*this, std::move(selected), [done = std::move(done)](const StopOutcome& outcome) {
    if (done) done(outcome.allEnded);
  });
  run->begin(firstSignal, graceMs);
}

void ChildProcesses::stopAll(int firstSignal, int graceMs, StoppedAll done) {
  stopMatching([](const QProcess&) { return true; }, firstSignal, graceMs, std::move(done));
}

void ChildProcesses::stopMatching(const std::function<bool(const QProcess&)>& matches, int firstSignal, int graceMs,
                                  StoppedAll done) {
  std::vector<QPointer<QProcess>> selected;
  // Works from a snapshot of the running children, so matches is asked only about those, and the
  // stop sees no process that ended before it began.
  for (QProcess* p : runningChildren()) {
    if (matches(*p)) selected.emplace_back(p);
  }
  auto* run = new StopRun(*this, std::move(selected), std::move(done));
  run->begin(firstSignal, graceMs);
}

}  // namespace platform
