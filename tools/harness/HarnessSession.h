#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "manager/DownloadManagerViewModel.h"

#include <functional>
#include <vector>
#include <optional>

namespace app {
class Program;
}

// Runs the download manager without windows and speaks one JSON command per line: each command
// gets exactly one JSON answer line, in order of arrival ("wait" answers when its condition holds
// or its timeout, of at most a day, has passed).
class HarnessSession : public QObject {
  Q_OBJECT
 public:
  using Writer = std::function<void(const QJsonObject&)>;
  // Drives the program's download manager (made here) and follows its notifications.
  HarnessSession(app::Program& program, Writer writer, std::function<void()> quit, QObject* parent = nullptr);

  // Handles one input line.
  void handleLine(const QByteArray& line);

  // Commands of other parts of the program (a handler per area, each in a file of its own): asked in
  // turn about every command this session does not know; true when one took the command (and
  // answers it).
  using ExtraCommands = std::function<bool(const QString& name, const QJsonObject& command)>;
  void addCommands(ExtraCommands commands) { extraCommands_.push_back(std::move(commands)); }

 private:
  void handle(const QJsonObject& command);
  void add(const QJsonObject& command);
  void list();
  void wait(const QJsonObject& command);
  void control(const QString& name, const QJsonObject& command);
  void bulk(const QJsonObject& command);
  void dialog();
  void dialogAction(const QJsonObject& command);
  void setPromptAnswer(const QJsonObject& command);
  void question();
  void answerQuestion(const QJsonObject& command);
  static std::optional<manager::DownloadManagerViewModel::IncompleteAnswer> answerFor(const QString& name);
  void state();
  void connectivity(const QJsonObject& command);
  void addTorrent(const QJsonObject& command);
  void record(const QJsonObject& command);
  void torrentArgs(const QJsonObject& command);
  void torrentReadout(const QJsonObject& command);
  void reply(const QJsonObject& answer);
  void fail(const QString& error);

  app::Program& program_;
  manager::DownloadManagerViewModel& viewModel_;
  // The answer given to each "Incomplete Download Found" question as it opens; "ask" leaves it
  // open for an "answer" command.
  QString promptAnswer_ = QStringLiteral("cancel");
  bool questionShown_ = false;
  static constexpr double kLongestWaitSeconds = 24 * 3600;
  QJsonArray prompts_;
  QJsonArray notifications_;
  QJsonArray completionWindows_;  // ids of the records whose completion popup was asked for
  QJsonArray intake_;             // download requests posted since the start, in order
  Writer writer_;
  std::function<void()> quit_;
  std::vector<ExtraCommands> extraCommands_;
};
