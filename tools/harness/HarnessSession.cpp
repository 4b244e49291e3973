/*
 * Turns each JSON command line into calls on the program's download manager view model and writes
 * the results through the writer as JSON objects. handleLine parses a line, and handle dispatches
 * on its "cmd" member. Anything handle does not know goes to the handlers added with addCommands,
 * in the order they were added. While it runs, the constructor's connections collect opened
 * questions, custom notifications, completion-window requests and intake requests into arrays that
 * "state" and "intake" report later. "wait" answers from a timer it owns, and "torrentReadout"
 * answers on a later turn of the event loop; every other built-in command answers before handle
 * returns.
 */
#include "HarnessSession.h"

#include "manager/DownloadManagerViewModel.h"
#include "app/DownloadCompletionManager.h"
#include "app/NetworkMonitor.h"
#include "app/NotificationManager.h"
#include "app/Program.h"
#include "model/DownloadItemCoding.h"
#include "model/JsonMemberReader.h"
#include "model/NotificationNames.h"
#include "manager/ManagerServices.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/NotificationCenter.h"
#include "sources/DownloadIntake.h"
#include "sources/IntakeRequests.h"
#include "torrent/TorrentCommandLine.h"
#include "torrent/TorrentErrorOutput.h"
#include "torrent/TorrentReadout.h"
#include "torrent/TorrentToolLocator.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using manager::DownloadManagerViewModel;
using model::DownloadItem;

HarnessSession::HarnessSession(app::Program& program, Writer writer, std::function<void()> quit, QObject* parent)
    : QObject(parent),
      program_(program),
      viewModel_(program.viewModel()),
      writer_(std::move(writer)),
      quit_(std::move(quit)) {
  // Every "Incomplete Download Found" question is noted as it opens and, unless the harness was
  // told to leave questions open, answered on the next turn with the answer set by "prompt".
  connect(&viewModel_, &DownloadManagerViewModel::changed, this, [this] {
    // A question counts as shown only when the view model both flags it and holds one, so a flag
    // without a question records nothing.
    const bool shown = viewModel_.showIncompleteDownloadQuestion() && viewModel_.incompleteDownloadQuestion();
    // "changed" fires for any change in the model, so only the step from not shown to shown
    // records a prompt; the same open question is not recorded on every later change.
    if (shown && !questionShown_) {
      const auto& question = *viewModel_.incompleteDownloadQuestion();
      prompts_.append(QJsonObject{{"message", question.message}, {"text", question.informativeText}});
      if (promptAnswer_ != "ask") {
        // The answer is looked up when the timer fires, not now. So if a "prompt" command sets
        // "ask" before then, answerFor returns nothing and the question stays open.
        QTimer::singleShot(0, this, [this] {
          if (const auto answer = answerFor(promptAnswer_)) viewModel_.answerIncompleteDownloadQuestion(*answer);
        });
      }
    }
    // This is updated on every change, so once a question closes, the next one that opens is
    // recorded again.
    questionShown_ = shown;
  });
  connect(&program.notifications(), &app::NotificationManager::customNotificationSent, this,
          [this](const QString& title, const QString& body) {
            notifications_.append(QJsonObject{{"title", title}, {"body", body}});
          });
  connect(&program.completions(), &app::DownloadCompletionManager::completionWindowRequested, this,
          [this](const model::DownloadItemPtr& item) {
            // Ids take the same upper-case, brace-less form that "add" and "addTorrent" reply
            // with, so a test can compare them directly.
            completionWindows_.append(item->id().toString(QUuid::WithoutBraces).toUpper());
          });
  // Every download request handed to the intake, as {"kind": name} with the request's members
  // (a file type as its text; the poster's receipt is no member), and every download taken over
  // from the browser's bundles.
  for (const char* name : {model::kNewDownload, model::kYoutubeDownloadRequest}) {
    // One observer is registered for each of the two notification names, and both append to the
    // same intake array in order of posting.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(name), [this](const platform::Notification& note) {
          QVariantMap members = note.userInfo;
          members.remove(QLatin1String(sources::kIntakeReceiptKey));
          const QVariant type = members.value(QStringLiteral("fileType"));
          // A file type stored as the enum is replaced by its text name, so the JSON shows the
          // name rather than whatever the variant's own conversion would give.
          if (type.metaType() == QMetaType::fromType<DownloadItem::FileType>()) {
            members.insert(QStringLiteral("fileType"), DownloadItem::fileTypeText(type.value<DownloadItem::FileType>()));
          }
          QJsonObject request = QJsonObject::fromVariantMap(members);
          // "kind" is inserted after conversion, so it replaces any "kind" member the poster put
          // in the user info.
          request.insert(QStringLiteral("kind"), note.name);
          intake_.append(request);
        });
  }
  connect(&program.intake(), &sources::DownloadIntake::plistDownloadReceived, this,
          [this](const QString& url, const QString& fileName, qint64 fileSize) {
            // QJsonObject stores numbers as double, so the size is converted explicitly.
            intake_.append(QJsonObject{{"kind", "plistDownload"},
                                       {"url", url},
                                       {"fileName", fileName},
                                       {"fileSize", static_cast<double>(fileSize)}});
          });
}

void HarnessSession::reply(const QJsonObject& answer) { writer_(answer); }

// Every failure takes the form {"ok":false,"error":text}.
void HarnessSession::fail(const QString& error) { reply({{"ok", false}, {"error", error}}); }

void HarnessSession::handleLine(const QByteArray& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  // A parse error and valid JSON that is not an object (such as "[1]" or "42") get the same
  // answer, and neither reaches handle.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    fail(QStringLiteral("not a JSON object"));
    return;
  }
  handle(doc.object());
}

void HarnessSession::handle(const QJsonObject& command) {
  // A missing or non-string "cmd" gives an empty name. It matches nothing below and ends in the
  // "missing \"cmd\"" failure.
  const QString name = command.value("cmd").toString();
  if (name == "add") return add(command);
  if (name == "list") return list();
  if (name == "wait") return wait(command);
  // The five control commands share one handler, which tells them apart by name again.
  if (name == "pause" || name == "resume" || name == "stop" || name == "restart" || name == "delete") {
    return control(name, command);
  }
  if (name == "bulk") return bulk(command);
  if (name == "select") {
    // An id that does not parse becomes a null QUuid, which is still passed on. The reply is ok
    // either way.
    viewModel_.toggleSelection(QUuid(command.value("id").toString()));
    return reply({{"ok", true}});
  }
  if (name == "dialog") return dialog();
  if (name == "dialogAction") return dialogAction(command);
  if (name == "prompt") return setPromptAnswer(command);
  if (name == "question") return question();
  if (name == "answer") return answerQuestion(command);
  if (name == "state") return state();
  if (name == "intake") return reply({{"ok", true}, {"requests", intake_}});
  if (name == "connectivity") return connectivity(command);
  if (name == "addTorrent") return addTorrent(command);
  if (name == "record") return record(command);
  if (name == "torrentArgs") return torrentArgs(command);
  if (name == "torrentReadout") return torrentReadout(command);
  if (name == "waitingCheck") {
    viewModel_.startWaitingDownloads();
    return reply({{"ok", true}});
  }
  if (name == "quit") {
    reply({{"ok", true}});
    quit_();
    return;
  }
  // The first handler that returns true owns the command and its answer. Later handlers are not
  // asked.
  for (const ExtraCommands& commands : extraCommands_) {
    if (commands(name, command)) return;
  }
  fail(name.isEmpty() ? QStringLiteral("missing \"cmd\"") : QStringLiteral("unknown command: ") + name);
}

void HarnessSession::add(const QJsonObject& command) {
  const QString url = command.value("url").toString();
  if (url.isEmpty() || !(url.startsWith("http://") || url.startsWith("https://"))) {
    fail(QStringLiteral("\"url\" must be an http or https URL"));
    return;
  }
  QString fileName = command.value("fileName").toString();
  // A given name is sanitized; without one, the name is derived from the URL.
  fileName = fileName.isEmpty() ? platform::FileNames::fromUrl(url) : platform::FileNames::sanitize(fileName);
  // The record starts with size 0 and type other. A "fileSize" member, when present, sets the size
  // afterwards.
  auto item = std::make_shared<DownloadItem>(fileName, url, 0, DownloadItem::FileType::other);
  const QString savePath = command.value("savePath").toString();
  if (!savePath.isEmpty()) item->setSavePath(savePath);

  // The size is read as a double and truncated; a non-number member reads as 0.
  if (command.contains("fileSize")) item->setFileSize(static_cast<qint64>(command.value("fileSize").toDouble()));

  // The record is added to the list and saved before it is started.
  viewModel_.addDownload(item);
  viewModel_.saveDownloads();
  viewModel_.startDownload(item, false);
  reply({{"ok", true}, {"id", item->id().toString(QUuid::WithoutBraces).toUpper()}});
}

void HarnessSession::list() {
  QJsonArray records;
  // Records are encoded in the order the view model holds them.
  for (const auto& item : viewModel_.downloads()) records.append(model::DownloadItemCoding::encode(*item));
  reply({{"ok", true}, {"downloads", records}});
}

void HarnessSession::wait(const QJsonObject& command) {
  const QUuid id(command.value("id").toString());
  const auto item = viewModel_.findDownload(id);
  if (!item) {
    fail(QStringLiteral("unknown id"));
    return;
  }
  const auto wanted = DownloadItem::statusFromText(command.value("status").toString());
  if (!wanted) {
    fail(QStringLiteral("unknown status"));
    return;
  }
  // Seconds, at most a day; a timeout that is not a number of 0 or more is refused.
  const QJsonValue given = command.value("timeout");
  const double timeout = given.isUndefined() || given.isNull() ? 30 : given.toDouble(-1);
  if (!given.isUndefined() && !given.isNull() && (!given.isDouble() || !(timeout >= 0))) {
    fail(QStringLiteral("\"timeout\" must be a number of seconds, 0 or more"));
    return;
  }
  // A record already in the wanted status answers ok at once, even with a timeout of 0.
  if (item->status() == *wanted) {
    reply({{"ok", true}});
    return;
  }
  // A timeout of 0 means checking once: not in the status now means a timeout answer.
  if (timeout == 0) {
    reply({{"ok", false}, {"error", "timeout"}});
    return;
  }
  // The timeout is capped at kLongestWaitSeconds (86400), so at most 86,400,000 ms, which fits an
  // int. For example, 0.0004 s gives 0 ms, and the single-shot below raises that to 1 ms.
  const int timeoutMs = static_cast<int>(std::min(timeout, kLongestWaitSeconds) * 1000);
  // Checked on every change of the record and, as a backstop, every 50 ms until the deadline.
  auto* poll = new QTimer(this);
  // The flag is shared by the copies of done held in three connections. The first of status
  // change, poll tick or deadline answers, and the others then return without writing.
  auto finished = std::make_shared<bool>(false);
  auto done = [this, poll, finished](const QJsonObject& answer) {
    if (*finished) return;
    *finished = true;
    reply(answer);
    // Deleting the timer also ends the status connection, the poll connection and the deadline,
    // because all three use it as their context.
    poll->deleteLater();
  };
  // The QPointer reads as null once the record is deleted, so check then does nothing and only the
  // deadline can end the wait.
  QPointer<DownloadItem> watched(item.get());
  auto check = [watched, status = *wanted, done] {
    if (watched && watched->status() == status) done({{"ok", true}});
  };
  connect(item.get(), &DownloadItem::statusChanged, poll, check);
  connect(poll, &QTimer::timeout, poll, check);
  // The deadline timer uses poll as its context, so it is dropped once a status match has deleted
  // poll.
  QTimer::singleShot(std::max(timeoutMs, 1), poll, [done] { done({{"ok", false}, {"error", "timeout"}}); });
  poll->start(50);
}

void HarnessSession::control(const QString& name, const QJsonObject& command) {
  const auto item = viewModel_.findDownload(QUuid(command.value("id").toString()));
  if (!item) {
    fail(QStringLiteral("unknown id"));
    return;
  }
  if (name == "pause") {
    viewModel_.pauseDownload(item);
  } else if (name == "resume") {
    viewModel_.resumeDownload(item);
  } else if (name == "stop") {
    viewModel_.stopDownload(item);
  } else if (name == "restart") {
    viewModel_.restartDownload(item);
  } else if (name == "delete") {
    viewModel_.deleteDownload(item);
  }
  reply({{"ok", true}});
}

void HarnessSession::bulk(const QJsonObject& command) {
  const QString action = command.value("action").toString();
  if (action == "pauseAll") {
    viewModel_.pauseAllDownloads();
  } else if (action == "resumeAll") {
    viewModel_.resumeAllDownloads();
  } else if (action == "deleteSelected") {
    viewModel_.deleteSelectedDownloads();
  } else if (action == "deleteCompleted") {
    viewModel_.deleteCompletedDownloads();
  } else if (action == "deleteIncomplete") {
    viewModel_.deleteIncompleteDownloads();
  } else if (action == "deleteAll") {
    // "deleteAll" maps to the forced clean of download files, not to a plain delete.
    viewModel_.forceCleanDownloadFiles();
  } else {
    return fail(QStringLiteral("unknown bulk action"));
  }
  reply({{"ok", true}});
}

void HarnessSession::dialog() {
  const auto& info = viewModel_.unifiedDialogInfo();
  QJsonObject answer{{"ok", true}, {"shown", viewModel_.showUnifiedDownloadDialog()}};
  if (info) {
    static const char* kTypes[] = {"fileAlreadyDownloaded", "downloadAlreadyExists", "downloadAlreadyExistsComplete"};
    // The array maps the dialog type's underlying values 0, 1 and 2 to names in that order.
    answer["type"] = kTypes[static_cast<int>(info->type)];
    answer["fileName"] = info->fileName;
    // The size is null when the dialog has none, and the id below is an empty string when there is
    // no record.
    answer["fileSize"] = info->fileSize ? QJsonValue(*info->fileSize) : QJsonValue();
    answer["id"] = info->item ? info->item->id().toString(QUuid::WithoutBraces).toUpper() : QString();
  }
  reply(answer);
}

void HarnessSession::dialogAction(const QJsonObject& command) {
  const QString action = command.value("action").toString();
  if (action == "primary") {
    viewModel_.handleUnifiedDialogPrimaryAction();
  } else if (action == "secondary") {
    viewModel_.handleUnifiedDialogSecondaryAction();
  } else if (action == "tertiary") {
    viewModel_.handleUnifiedDialogTertiaryAction();
  } else if (action == "cancel") {
    viewModel_.handleUnifiedDialogCancel();
  } else {
    return fail(QStringLiteral("unknown dialog action"));
  }
  reply({{"ok", true}});
}

// "ask" is not among these names, so it yields nothing. setPromptAnswer accepts it separately, and
// the constructor's handler skips it.
std::optional<DownloadManagerViewModel::IncompleteAnswer> HarnessSession::answerFor(const QString& name) {
  using Answer = DownloadManagerViewModel::IncompleteAnswer;
  if (name == "resume") return Answer::resume;
  if (name == "startOver") return Answer::startOver;
  if (name == "newName") return Answer::newName;
  if (name == "cancel") return Answer::cancel;
  return std::nullopt;
}

void HarnessSession::setPromptAnswer(const QJsonObject& command) {
  const QString answer = command.value("answer").toString();
  // An unknown answer leaves the current setting unchanged. The new setting applies only to
  // questions that open later, not to one already open.
  if (answer != "ask" && !answerFor(answer)) return fail(QStringLiteral("unknown prompt answer"));
  promptAnswer_ = answer;
  reply({{"ok", true}});
}

void HarnessSession::question() {
  QJsonObject answer{{"ok", true},
                     {"shown", viewModel_.showIncompleteDownloadQuestion()},
                     {"waiting", static_cast<int>(viewModel_.waitingIncompleteDownloadQuestions())}};
  if (const auto& open = viewModel_.incompleteDownloadQuestion()) {
    answer["message"] = open->message;
    answer["text"] = open->informativeText;
    answer["buttons"] = QJsonArray::fromStringList(open->buttons);
    answer["id"] = open->item ? open->item->id().toString(QUuid::WithoutBraces).toUpper() : QString();
  }
  reply(answer);
}

void HarnessSession::answerQuestion(const QJsonObject& command) {
  const auto answer = answerFor(command.value("answer").toString());
  if (!answer) return fail(QStringLiteral("unknown answer"));
  // The answer name is checked before whether a question is open, so an unknown answer reports
  // that first.
  if (!viewModel_.showIncompleteDownloadQuestion()) return fail(QStringLiteral("no question is open"));
  viewModel_.answerIncompleteDownloadQuestion(*answer);
  reply({{"ok", true}});
}

void HarnessSession::state() {
  // The prompts, notifications and completion windows grow for the session's life; nothing here
  // clears them.
  reply({{"ok", true},
         {"pid", QCoreApplication::applicationPid()},
         {"showDownloadLimitWarning", viewModel_.showDownloadLimitWarning()},
         {"activeDownloadCount", viewModel_.performanceManager().activeDownloadCount()},
         {"prompts", prompts_},
         {"notifications", notifications_},
         {"completionWindows", completionWindows_}});
}

void HarnessSession::connectivity(const QJsonObject& command) {
  if (!command.value("online").isBool()) return fail(QStringLiteral("\"online\" must be true or false"));
  // "online" is validated before the source is inspected. A network source of any other kind makes
  // the command fail.
  auto* source = dynamic_cast<app::ManualConnectivitySource*>(&program_.network().source());
  if (!source) return fail(QStringLiteral("connectivity is not driven by hand"));
  source->setOnline(command.value("online").toBool());
  reply({{"ok", true}});
}

void HarnessSession::addTorrent(const QJsonObject& command) {
  // A torrent record by the add path the add-torrent sheet takes, with the selection given here.
  model::JsonMemberReader reader(command);
  const auto selection = reader.optionalIntegerList("selectedFileIndices", 1);
  // Reader errors are reported with the reader's own text.
  if (!reader.ok()) return fail(reader.error());
  const QJsonValue redownload = command.value("redownload");
  // An absent "redownload" means false, and an absent "start" below means true; present values
  // must be booleans.
  if (!redownload.isUndefined() && !redownload.isBool()) return fail(QStringLiteral("\"redownload\" must be true or false"));
  const QJsonValue start = command.value("start");
  if (!start.isUndefined() && !start.isBool()) return fail(QStringLiteral("\"start\" must be true or false"));

  manager::DownloadManagerViewModel::TorrentAddRequest request;
  request.torrentPath = command.value("torrent").toString();
  request.savePath = command.value("savePath").toString();
  request.redownload = redownload.toBool(false);
  request.startDownloading = start.toBool(true);
  request.selectedFileIndices = selection;
  using Result = manager::DownloadManagerViewModel::TorrentAddResult;
  const auto added = viewModel_.addTorrent(request);
  // Three results fail. Both "added" and "reused" reply with the record's id, and
  // "alreadyDownloading" names the record already running.
  switch (added.result) {
    case Result::notFound: return fail(QStringLiteral("Torrent file not found: ") + request.torrentPath);
    case Result::invalid: return fail(QStringLiteral("Invalid torrent file: ") + request.torrentPath);
    case Result::alreadyDownloading: return fail(QStringLiteral("Torrent already downloading: ") + added.item->fileName());
    case Result::added:
    case Result::reused: break;
  }
  reply({{"ok", true}, {"id", added.item->id().toString(QUuid::WithoutBraces).toUpper()}});
}

void HarnessSession::record(const QJsonObject& command) {
  const auto item = viewModel_.findDownload(QUuid(command.value("id").toString()));
  if (!item) return fail(QStringLiteral("unknown id"));
  // When the id has no running tool process (a pid of 0 or less), toolPid is null.
  const qint64 pid = manager::ManagerServices::shared().torrents().toolProcessId(item->id());
  reply({{"ok", true},
         {"record", model::DownloadItemCoding::encode(*item)},
         {"toolPid", pid > 0 ? QJsonValue(pid) : QJsonValue()}});
}

void HarnessSession::torrentArgs(const QJsonObject& command) {
  // What a launch of the record (a stored one, or one described here) would run; nothing is
  // created or started.
  torrent::TorrentLaunchRequest request;
  // A stored record supplies every field; its url holds the torrent file's path.
  if (command.contains("id")) {
    const auto item = viewModel_.findDownload(QUuid(command.value("id").toString()));
    if (!item) return fail(QStringLiteral("unknown id"));
    request.torrentPath = item->url();
    request.savePath = item->savePath();
    request.fileName = item->fileName();
    request.selectedFileIndices = item->selectedFileIndices();
  } else {
    request.torrentPath = command.value("url").toString();
    if (request.torrentPath.isEmpty()) return fail(QStringLiteral("\"url\" must be the torrent file's path"));
    // An absent "savePath" becomes "~/Downloads", but a present empty one stays empty.
    request.savePath = command.contains("savePath") ? command.value("savePath").toString() : QStringLiteral("~/Downloads");
    const QString name = command.value("fileName").toString();
    // Without "fileName", the file's complete base name is used. For example, "/tmp/a.b.torrent"
    // gives "a.b", which is then sanitized.
    request.fileName = platform::FileNames::sanitize(name.isEmpty() ? QFileInfo(request.torrentPath).completeBaseName() : name);
    // Read as a stored record reads it: absent or null is every file.
    model::JsonMemberReader reader(command);
    request.selectedFileIndices = reader.optionalIntegerList("selectedFileIndices", 1);
    if (!reader.ok()) return fail(reader.error());
  }
  const QJsonValue redownload = command.value("redownload");
  if (!redownload.isUndefined() && !redownload.isBool()) return fail(QStringLiteral("\"redownload\" must be true or false"));
  // "redownload" is validated the same way in both branches.
  request.redownload = redownload.toBool(false);

  // The tool is located from the settings' path and the process's PATH; when it cannot be found,
  // nothing is built.
  const auto tool = torrent::launchTool(viewModel_.settings().dravolinPath, qEnvironmentVariable("PATH"));
  if (!tool) return fail(QStringLiteral("Dravolin executable not found"));
  const torrent::TorrentCommand run =
      torrent::torrentCommand(QFileInfo(tool->path).absoluteFilePath(), request, viewModel_.applicationSupportDirectory());
  QJsonObject environment;
  // Only these three variables of the command's environment are echoed in the answer.
  for (const char* name : {"LC_ALL", "LANG", "PATH"}) {
    environment[name] = run.environment.value(QString::fromLatin1(name));
  }
  reply({{"ok", true},
         {"program", run.program},
         {"arguments", QJsonArray::fromStringList(run.arguments)},
         {"environment", environment}});
}

void HarnessSession::torrentReadout(const QJsonObject& command) {
  // A scratch torrent record, never listed or saved.
  const QJsonObject fields = command.value("record").toObject();
  // The name defaults to "torrent"; a missing or non-number "fileSize" reads as 0.
  const QString fileName = fields.value("fileName").toString(QStringLiteral("torrent"));
  auto item = std::make_shared<DownloadItem>(fileName, QString(), static_cast<qint64>(fields.value("fileSize").toDouble()),
                                             DownloadItem::FileType::torrent);
  // These defaults describe a fresh running torrent with peers and seeds still searching; members
  // of "record" below override them.
  item->setIsTorrent(true);
  item->setStatus(DownloadItem::Status::downloading);
  item->setPeers(QStringLiteral("Searching..."));
  item->setSeeds(QStringLiteral("Searching..."));
  if (fields.contains("status")) {
    const auto status = DownloadItem::statusFromText(fields.value("status").toString());
    // An unknown status fails before any output is applied.
    if (!status) return fail(QStringLiteral("unknown status"));
    item->setStatus(*status);
  }
  if (fields.contains("downloadedSize")) item->setDownloadedSize(static_cast<qint64>(fields.value("downloadedSize").toDouble()));
  if (fields.contains("progress")) item->setProgress(fields.value("progress").toDouble());
  if (fields.contains("isResuming")) item->setIsResuming(fields.value("isResuming").toBool());
  if (fields.contains("peers")) item->setPeers(fields.value("peers").toString());
  if (fields.contains("seeds")) item->setSeeds(fields.value("seeds").toString());

  const QString out = command.value("stdout").toString();
  const QString err = command.value("stderr").toString();
  // Standard output is applied before error output, and each only when non-empty.
  if (!out.isEmpty()) torrent::handleOutputChunk(*item, out);
  if (!err.isEmpty()) torrent::applyTorrentErrorOutput(*item, err);
  // The answer waits for the progress that the readout hands to the main queue.
  platform::Dispatch::async(this, [this, item] {
    // The lambda holds the shared pointer, so the scratch record stays alive until this deferred
    // reply is written.
    reply({{"ok", true}, {"record", model::DownloadItemCoding::encode(*item)}, {"isResuming", item->isResuming()}});
  });
}
