/*
 * Resolves wrapper pages through a separate helper process, speaking one JSON object per line on
 * its standard input and output. resolve gives each request a fresh id, keeps its Resolution in
 * underWay_ and sends the line; readAnswers cuts the helper's output into lines, and answerLine
 * matches each one by id to its Resolution. A Resolution leaves underWay_ when it is released, and
 * tells the helper to abort unless the helper was the one that answered it. When the helper ends
 * or sends an over-long line, helperEnded fails all resolutions under way and clears process_, so
 * the next resolve starts a new process.
 */
#include "sources/web/WebPageHelper.h"

#include "model/URLParts.h"
#include "platform/ChildProcesses.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>

namespace sources {
namespace {

constexpr char kHelperName[] = "dravolin-webpage";

// The codes used in this file: -1 for a non-web address or a timeout, -2 when the helper cannot
// start, -3 for an answer that is not a web address, -4 when the helper ends.
SourceError helperError(int code, const QString& description) {
  return SourceError{QString::fromLatin1(WebPageHelper::kErrorDomain), code, description};
}

}  // namespace

// answered_ separates an answer that came from the helper from an end by abort or time limit. Only
// the second kind still needs an abort line sent to the helper.
class WebPageHelper::Resolution : public Task<QUrl> {
 public:
  Resolution(WebPageHelper* owner, qint64 id, Completion completion)
      : Task(std::move(completion)), owner_(owner), id_(id) {}
  // The helper's answer (it has let go of the page by then).
  void answerFromHelper(const Result<QUrl>& result) {
    answered_ = true;
    answer(result);
  }

 private:
  // owner_ is a QPointer, so a resolution that outlives its WebPageHelper does nothing here.
  // Taking the id out of underWay_ means a late answer for it finds no resolution.
  void release() override {
    if (!owner_) return;
    owner_->underWay_.remove(id_);
    // Aborted or out of time: the helper leaves the page too.
    if (!answered_) owner_->send(QJsonDocument(QJsonObject{{"id", id_}, {"abort", true}}).toJson(QJsonDocument::Compact));
  }
  QPointer<WebPageHelper> owner_;
  qint64 id_;
  bool answered_ = false;
};

WebPageHelper::WebPageHelper(QObject* parent) : WebPageHelper(Options{}, parent) {}

WebPageHelper::WebPageHelper(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  // The web engine's sandbox switch the program was started with holds for the helper as well.
  const QString noSandbox = QStringLiteral("--no-sandbox");
  // arguments() needs an application object, so it is checked first. The contains test keeps the
  // switch from being added twice when the caller already passes it.
  if (QCoreApplication::instance() && QCoreApplication::arguments().contains(noSandbox) &&
      !options_.arguments.contains(noSandbox)) {
    options_.arguments << noSandbox;
  }
}

WebPageHelper::~WebPageHelper() {
  if (WrapperPageResolver::installed() == this) WrapperPageResolver::install(nullptr);
  for (const QPointer<Resolution>& resolution : std::as_const(underWay_)) {
    if (resolution) resolution->abort();
  }
  if (process_) {
    // It ends by itself once its input ends; the registry's stop makes sure (a signal now, a kill
    // after the grace period), without waiting here.
    process_->closeWriteChannel();
    platform::ChildProcesses::shared().stop(process_, SIGTERM);
  }
}

// The executable beside the program comes first, then the path built in at compile time. Without
// that path, the path beside the program is returned anyway, and ensureStarted then reports it as
// missing.
QString WebPageHelper::defaultProgram() {
  const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kHelperName);
  if (QFileInfo(beside).isExecutable()) return beside;
#ifdef DRAVOLIN_WEBPAGE_HELPER
  return QStringLiteral(DRAVOLIN_WEBPAGE_HELPER);
#else
  return beside;
#endif
}

Request WebPageHelper::resolve(const QUrl& url, Completion completion) {
  // Ids start at 1 and only grow, so none is reused. The Resolution is created before any check,
  // so even a refused call is answered through its task.
  const qint64 id = nextId_++;
  auto* resolution = new Resolution(this, id, std::move(completion));
  platform::dlog(QStringLiteral("🔍 Wrapper page: resolving ") + url.toString(QUrl::FullyEncoded));
  if (!model::isWebURL(url)) {
    resolution->answerSoon(helperError(-1, QStringLiteral("Only http and https pages can be followed")));
    return resolution->handle();
  }
  QString why;
  if (!ensureStarted(&why)) {
    resolution->answerSoon(helperError(-2, QStringLiteral("The web page helper cannot start: ") + why));
    return resolution->handle();
  }
  underWay_.insert(id, resolution);
  // The timeout answers with answer(), not answerFromHelper, so answered_ stays false and release
  // sends the helper an abort line for this id.
  resolution->setTimeLimit(options_.timeLimitMs, [resolution] {
    platform::dlog(QStringLiteral("⏱️ Wrapper page: no answer in time"));
    resolution->answer(helperError(-1, QStringLiteral("Timeout waiting for redirect")));
  });
  send(QJsonDocument(QJsonObject{{"id", id}, {"url", url.toString(QUrl::FullyEncoded)}}).toJson(QJsonDocument::Compact));
  return resolution->handle();
}

bool WebPageHelper::ensureStarted(QString* error) {
  // A running helper is reused. Otherwise a new one is started, including after the previous one
  // ended.
  if (process_ && process_->state() == QProcess::Running) return true;
  const QString program = options_.program.isEmpty() ? defaultProgram() : options_.program;
  if (!QFileInfo(program).isExecutable()) {
    *error = program + QStringLiteral(" is missing");
    return false;
  }
  platform::ChildProcesses::Options start;
  // The page is never shown: the helper needs no display.
  start.extraEnvironment << QStringLiteral("QT_QPA_PLATFORM=offscreen");
  start.channelMode = QProcess::ForwardedErrorChannel;  // its diagnostic lines join the program's
  QProcess* process = platform::ChildProcesses::shared().start(program, options_.arguments, start, error);
  if (!process) return false;
  process_ = process;
  // Bytes left over from an earlier process must not be joined to the first line of the new one.
  pending_.clear();
  connect(process, &QProcess::readyReadStandardOutput, this, &WebPageHelper::readAnswers);
  // The comparison keeps a late finished signal from an earlier process from failing the
  // resolutions of the process that replaced it.
  connect(process, &QProcess::finished, this, [this, process] {
    if (process_ == process) helperEnded(QStringLiteral("The web page helper ended"));
  });
  return true;
}

void WebPageHelper::send(const QByteArray& line) {
  // With no running process the line is dropped, and the resolution waits for its time limit.
  if (process_ && process_->state() == QProcess::Running) process_->write(line + '\n');
}

void WebPageHelper::readAnswers() {
  if (!process_) return;
  pending_ += process_->readAllStandardOutput();
  qsizetype newline;
  // For example, a buffer holding a whole line for id 1 and then the unfinished start of a line
  // for id 2 answers id 1 and keeps the rest for the next read.
  while ((newline = pending_.indexOf('\n')) >= 0) {
    const QByteArray line = pending_.left(newline);
    pending_.remove(0, newline + 1);
    answerLine(line);
  }
  // This check runs after the complete lines are taken out, so it only catches an unfinished line
  // longer than the limit. The process is held in a local because helperEnded clears process_
  // before the kill.
  if (pending_.size() > kMaxLineBytes) {
    // Not the helper's protocol: it is ended, and what waits on it fails.
    pending_.clear();
    QProcess* process = process_;
    helperEnded(QStringLiteral("The web page helper sent an answer too long"));
    platform::ChildProcesses::shared().signal(process, SIGKILL);
  }
}

void WebPageHelper::answerLine(const QByteArray& line) {
  // A complete line can also exceed the limit when it arrives in a single read. It is dropped, and
  // its resolution waits for its time limit.
  if (line.size() > kMaxLineBytes) return;
  const QJsonObject answer = QJsonDocument::fromJson(line).object();
  // A missing id or text that is not JSON gives -1, which is never issued, so value() returns a
  // null pointer.
  const QPointer<Resolution> resolution = underWay_.value(answer.value("id").toInteger(-1));
  // isEnded covers a resolution that already timed out or was aborted while its answer was on the
  // way.
  if (!resolution || resolution->isEnded()) return;
  if (answer.contains("url")) {
    const QUrl url(answer.value("url").toString(), QUrl::StrictMode);
    if (model::isWebURL(url)) {
      resolution->answerFromHelper(url);
    } else {
      resolution->answerFromHelper(helperError(-3, QStringLiteral("The web page helper answered with no web address")));
    }
    return;
  }
  const QJsonObject error = answer.value("error").toObject();
  // Missing fields fall back to this class's domain and code -1. The domain is cut to 100
  // characters and the description to 1000.
  resolution->answerFromHelper(SourceError{error.value("domain").toString(QString::fromLatin1(kErrorDomain)).left(100),
                                           error.value("code").toInt(-1),
                                           error.value("description").toString().left(1000)});
}

void WebPageHelper::helperEnded(const QString& why) {
  process_ = nullptr;
  platform::dlog(QStringLiteral("❌ Wrapper page: ") + why);
  // The table is copied and cleared before answering, so each answer's release removes its id from
  // a table that is no longer being walked.
  const auto underWay = underWay_;
  underWay_.clear();
  for (const QPointer<Resolution>& resolution : underWay) {
    if (resolution && !resolution->isEnded()) resolution->answerFromHelper(helperError(-4, why));
  }
}

}  // namespace sources
