#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

namespace account {
class AccountServices;
class StatisticsDataManager;
}

// The harness's account commands ("accountState", "accountLogin", ..., "statistics"). Every answer
// has "ok".
// The Google sign-in's browser is not opened: its address is reported to the command that asked.
class AccountCommands : public QObject {
  Q_OBJECT
 public:
  using Writer = std::function<void(const QJsonObject&)>;
  AccountCommands(account::AccountServices& accounts, account::StatisticsDataManager& statisticsData, Writer writer,
                  QObject* parent = nullptr);

  // The harness's stand-in for the browser: takes the sign-in's address. Always succeeds.
  bool openUrl(const QUrl& url);

  // Handles `command` when it is one of these; false otherwise.
  bool handle(const QString& name, const QJsonObject& command);

 private:
  QJsonObject state() const;
  QJsonObject user() const;
  void login(const QJsonObject& command);
  void serverStatistics();
  QJsonObject localStatistics() const;
  QJsonObject shownCounts() const;
  void updateProfile(const QJsonObject& command);
  void forgotPassword(const QJsonObject& command);
  void reply(QJsonObject answer) { writer_(answer); }

  account::AccountServices& accounts_;
  account::StatisticsDataManager& statisticsData_;
  Writer writer_;
  // The Google attempts asked for, and the one whose command is still to be answered (0: none). A
  // newer attempt ends the one before, whose command has had its answer already.
  uint64_t googleAttempts_ = 0;
  uint64_t googleAnswerOwed_ = 0;
};
