#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// Runs build/tools/dravolin-harness as a child process with HOME (and the XDG folders) pointing
// at `home`, and exchanges JSON lines with it.
class HarnessClient {
 public:
  explicit HarnessClient(const QString& home, const QStringList& extraEnvironment = {});
  ~HarnessClient();

  // Before start: the harness logs (DRAVOLIN_LOG=1) and its diagnostic lines are kept for
  // logLines() instead of going to this process's stderr.
  void keepLog() { keepLog_ = true; }
  // Before start: command-line arguments of the harness (e.g. "--browser-bridge").
  void setArguments(const QStringList& arguments) { arguments_ = arguments; }
  // Before start: the harness runs through this launcher (its program and first arguments; the
  // harness's path and arguments follow), in a process group of its own that goes as a whole with
  // this object.
  void setLauncher(const QStringList& launcher) { launcher_ = launcher; }
  bool start();
  // The diagnostic lines so far (all of them once the process has ended).
  QStringList logLines();
  // Sends one command and returns its answer (nullopt when none arrives within `timeoutMs`). Every
  // bound here only ends a test that went wrong: on a busy machine the harness may be slow.
  std::optional<QJsonObject> send(const QJsonObject& command, int timeoutMs = 120000);
  // Sends a raw line (for malformed input).
  std::optional<QJsonObject> sendRaw(const QByteArray& line, int timeoutMs = 120000);

  // Conveniences over send().
  QString add(const QString& url, const QString& fileName = {}, const QString& savePath = {});
  QJsonArray list();
  std::optional<QJsonObject> record(const QString& id);
  // Waits until the record has that status (for at least `kMinimumWaitSeconds`).
  bool waitFor(const QString& id, const QString& status, double timeoutSeconds = kMinimumWaitSeconds);
  static constexpr double kMinimumWaitSeconds = 180;
  bool command(const QString& name, const QString& id);

  // Sends a signal and waits for the process to end; returns its exit code (-1 when it crashed or
  // did not end).
  int signalAndWait(int sig, int timeoutMs = 120000);
  // "quit" and wait.
  int quit(int timeoutMs = 120000);
  QProcess& process() { return process_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QString home_;
  QStringList extraEnvironment_;
  QStringList arguments_;
  QStringList launcher_;
  QProcess process_;
  QByteArray buffer_;
  bool keepLog_ = false;
  QByteArray log_;
};

// Reads the standard defaults file of a temporary HOME and decodes the JSON document stored as
// data under `key` (the download list, the settings, the statistics).
std::optional<QJsonValue> storedDocument(const QString& home, const QString& key);

}  // namespace testsupport
