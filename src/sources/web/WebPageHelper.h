#pragma once

#include "sources/Result.h"
#include "sources/WrapperPageResolver.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

class QProcess;

namespace sources {

// The program's way to a file host's wrapper pages: the hidden web page runs in a helper process
// of its own (dravolin-webpage, the web page resolver behind a line protocol), started through the
// child-process registry when the first page is to be followed and kept until the program ends.
// So the program itself never loads the web engine, and a launch or a window pays nothing for it.
// A helper that ends or cannot start fails the resolutions under way; the next one starts it again.
//
// Lines, one JSON object each: to the helper {"id": n, "url": "..."} and {"id": n, "abort": true};
// from it {"id": n, "url": "..."} or {"id": n, "error": {"domain", "code", "description"}}.
class WebPageHelper : public QObject, public WrapperPageResolver {
  Q_OBJECT
 public:
  struct Options {
    QString program;        // empty: the helper beside the program, else the installed one
    QStringList arguments;  // handed to the helper
    int64_t timeLimitMs = 60000;  // from the request to the answer, the helper's start included
  };

  explicit WebPageHelper(QObject* parent = nullptr);
  explicit WebPageHelper(Options options, QObject* parent = nullptr);
  ~WebPageHelper() override;

  Request resolve(const QUrl& url, Completion completion) override;

  // The helper process while it runs (tests).
  QProcess* process() const { return process_; }
  // Where the helper is looked for when no program is given.
  static QString defaultProgram();

  static constexpr char kErrorDomain[] = "WebPageHelper";
  // The longest line the helper may send.
  static constexpr qsizetype kMaxLineBytes = 64 * 1024;

 private:
  class Resolution;
  friend class Resolution;

  bool ensureStarted(QString* error);
  void send(const QByteArray& line);
  void readAnswers();
  void answerLine(const QByteArray& line);
  void helperEnded(const QString& why);

  Options options_;
  QPointer<QProcess> process_;
  QByteArray pending_;
  QHash<qint64, QPointer<Resolution>> underWay_;
  qint64 nextId_ = 1;
};

}  // namespace sources
