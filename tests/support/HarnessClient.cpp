/*
 * Drives the harness program as a child process that speaks one JSON object per line. start()
 * builds an isolated environment under the given home and launches the binary directly or behind a
 * launcher in its own process group. Every command then goes through sendRaw, which writes a line
 * to stdin and returns the next full line from stdout. Answers are matched to commands only by
 * order, so a command should follow the previous answer, and partial output waits in buffer_
 * between calls. storedDocument reads the saved state from disk without the process.
 */
#include "HarnessClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace testsupport {

HarnessClient::HarnessClient(const QString& home, const QStringList& extraEnvironment)
    : home_(home), extraEnvironment_(extraEnvironment) {}

HarnessClient::~HarnessClient() {
  // With a launcher, the child's pid is also its process group id (set in start), so the negative
  // pid kills the launcher and everything it started before the launcher itself is reaped.
  if (!launcher_.isEmpty() && process_.processId() > 0) ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

bool HarnessClient::start() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home_);
  env.insert("XDG_CONFIG_HOME", home_ + "/.config");
  env.insert("XDG_DATA_HOME", home_ + "/.local/share");
  env.insert("XDG_CACHE_HOME", home_ + "/.cache");
  env.insert("XDG_RUNTIME_DIR", home_ + "/.run");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Entries take the form NAME=VALUE. One with no '=' or starting with it is ignored, and a later
  // entry overrides both earlier ones and the settings above.
  for (const QString& entry : extraEnvironment_) {
    const qsizetype eq = entry.indexOf('=');
    if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
  }
  if (keepLog_) env.insert("DRAVOLIN_LOG", "1");
  process_.setProcessEnvironment(env);
  // Without keepLog, stderr passes through to this process while stdout stays captured for
  // answers. With it, stderr is captured as well, for logLines().
  process_.setProcessChannelMode(keepLog_ ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
  const QString harness = qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/tools/dravolin-harness";
  if (launcher_.isEmpty()) {
    process_.start(harness, arguments_);
  } else {
    // Runs in the child between fork and exec, making it the leader of a new process group for the
    // destructor to kill.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.start(launcher_.first(), launcher_.mid(1) + QStringList{harness} + arguments_);
  }
  // This only checks that the program started, not that it is ready for commands.
  return process_.waitForStarted(60000);
}

std::optional<QJsonObject> HarnessClient::sendRaw(const QByteArray& line, int timeoutMs) {
  process_.write(line + '\n');
  process_.waitForBytesWritten(5000);
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    // A complete line already buffered from an earlier read is answered before waiting for more
    // output. A line that is not a JSON object gives an empty object, not nullopt.
    const qsizetype newline = buffer_.indexOf('\n');
    if (newline >= 0) {
      const QByteArray answer = buffer_.left(newline);
      buffer_.remove(0, newline + 1);
      return QJsonDocument::fromJson(answer).object();
    }
    // A process that has exited still has its buffered lines answered; nullopt comes only when no
    // full line remains.
    if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return std::nullopt;
    // Waits at most a second at a time, then checks the deadline and the process state again. One
    // read may bring several lines, and the extra ones stay buffered.
    if (process_.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)))) {
      buffer_.append(process_.readAllStandardOutput());
    }
  }
}

std::optional<QJsonObject> HarnessClient::send(const QJsonObject& command, int timeoutMs) {
  return sendRaw(QJsonDocument(command).toJson(QJsonDocument::Compact), timeoutMs);
}

QString HarnessClient::add(const QString& url, const QString& fileName, const QString& savePath) {
  QJsonObject command{{"cmd", "add"}, {"url", url}};
  if (!fileName.isEmpty()) command["fileName"] = fileName;
  if (!savePath.isEmpty()) command["savePath"] = savePath;
  auto answer = send(command);
  // An empty id means no answer arrived or the answer had ok false.
  return answer && answer->value("ok").toBool() ? answer->value("id").toString() : QString();
}

QJsonArray HarnessClient::list() {
  auto answer = send({{"cmd", "list"}});
  return answer ? answer->value("downloads").toArray() : QJsonArray();
}

std::optional<QJsonObject> HarnessClient::record(const QString& id) {
  for (const QJsonValue& v : list()) {
    if (v.toObject().value("id").toString() == id) return v.toObject();
  }
  return std::nullopt;
}

bool HarnessClient::waitFor(const QString& id, const QString& status, double timeoutSeconds) {
  // Example: waitFor(id, "done", 5) still waits 180 seconds. The reply timeout adds ten seconds,
  // so the harness's own timeout answer arrives before send gives up.
  timeoutSeconds = std::max(timeoutSeconds, kMinimumWaitSeconds);
  auto answer = send({{"cmd", "wait"}, {"id", id}, {"status", status}, {"timeout", timeoutSeconds}},
                     static_cast<int>(timeoutSeconds * 1000) + 10000);
  return answer && answer->value("ok").toBool();
}

bool HarnessClient::command(const QString& name, const QString& id) {
  auto answer = send({{"cmd", name}, {"id", id}});
  return answer && answer->value("ok").toBool();
}

QStringList HarnessClient::logLines() {
  // Drains stderr into log_ on each call, so lines accumulate. With keepLog off, stderr is
  // forwarded instead and log_ stays empty.
  log_ += process_.readAllStandardError();
  return QString::fromUtf8(log_).split('\n', Qt::SkipEmptyParts);
}

int HarnessClient::signalAndWait(int sig, int timeoutMs) {
  ::kill(static_cast<pid_t>(process_.processId()), sig);
  // The signal goes to the direct child only, not its process group. -1 covers both a timeout and
  // an end by signal.
  if (!process_.waitForFinished(timeoutMs)) return -1;
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int HarnessClient::quit(int timeoutMs) {
  // The answer to quit is ignored, and the exit code alone decides.
  send({{"cmd", "quit"}}, timeoutMs);
  if (!process_.waitForFinished(timeoutMs)) return -1;
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::optional<QJsonValue> storedDocument(const QString& home, const QString& key) {
  // The file is a JSON object whose values each wrap a stored document as base64 text under
  // "$data".
  QFile file(home + "/.config/Dravolin/defaults.json");
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  const QJsonValue wrapped = root.value(key);
  if (!wrapped.isObject() || !wrapped.toObject().value("$data").isString()) return std::nullopt;
  const QByteArray json = QByteArray::fromBase64(wrapped.toObject().value("$data").toString().toLatin1());
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  // Only an array or object document is returned. Scalar or unparsable data gives nullopt.
  if (doc.isArray()) return QJsonValue(doc.array());
  if (doc.isObject()) return QJsonValue(doc.object());
  return std::nullopt;
}

}  // namespace testsupport
