/*
 * Serves the harness's torrent commands over a view model and a writer. `handle` dispatches by
 * name, checks the JSON input, and answers each command it takes with exactly one object through
 * the writer: either {"ok": true, ...} or {"ok": false, "error": ...}. A sheet exists only between
 * two changes of the view model's `showTorrentFiles`. `viewModelChanged` builds a fresh
 * `TorrentFilesSheet` when the flag turns true and dismisses it when it turns false. `sheetState`,
 * `set` and `action` read or drive whichever sheet is current, and `set` and `action` fail when
 * there is none.
 */
#include "TorrentCommands.h"

#include "manager/DownloadManagerViewModel.h"
#include "torrent/TorrentFilesSheet.h"

#include <QJsonArray>

using torrent::TorrentFilesSheet;

TorrentCommands::TorrentCommands(manager::DownloadManagerViewModel& viewModel, Writer writer, QObject* parent)
    : QObject(parent), viewModel_(viewModel), writer_(std::move(writer)) {
  // Every change of the view model reaches `viewModelChanged`, which acts only when
  // `showTorrentFiles` flips.
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &TorrentCommands::viewModelChanged);
}

// `data()` is null once the sheet has been destroyed, and deleting null does nothing.
TorrentCommands::~TorrentCommands() { delete sheet_.data(); }

void TorrentCommands::viewModelChanged() {
  const bool show = viewModel_.showTorrentFiles();
  // Repeated change signals that leave the flag as it was do nothing, so the sheet is not rebuilt.
  // Because `shown_` starts false, the first true builds one.
  if (show == shown_) return;
  shown_ = show;
  if (show) {
    // A new sheet for every presentation.
    delete sheet_.data();
    // The sheet is parented to this object, so it is destroyed with it even if nothing dismisses
    // it.
    sheet_ = new TorrentFilesSheet(viewModel_, TorrentFilesSheet::systemVolumeQuery(), this);
    sheet_->appear();
  } else if (sheet_) {
    sheet_->dismiss();
    // The sheet is deleted on a later turn of the event loop because this runs inside a signal
    // handler. `clear()` drops the pointer now, so the commands already see no sheet.
    sheet_->deleteLater();
    sheet_.clear();
  }
}

// Returns false only for a name it does not know, which leaves the command to other handlers. For
// every known name, exactly one reply has already been written, even when the input was refused.
bool TorrentCommands::handle(const QString& name, const QJsonObject& command) {
  if (name == "openTorrents") {
    const QJsonValue paths = command.value("paths");
    // A missing "paths" is undefined rather than an array, so it fails the same way as a wrong
    // type.
    if (!paths.isArray()) {
      fail(QStringLiteral("\"paths\" must be a list of torrent files"));
      return true;
    }
    QStringList files;
    // One bad entry refuses the whole list: {"paths": ["a.torrent", ""]} fails at the empty string
    // and parses nothing.
    for (const QJsonValue& path : paths.toArray()) {
      if (!path.isString() || path.toString().isEmpty()) {
        fail(QStringLiteral("\"paths\" must be a list of torrent files"));
        return true;
      }
      files << path.toString();
    }
    // The reply says only that the list was handed to the view model. The sheet itself appears
    // through `viewModelChanged` if the view model turns `showTorrentFiles` true.
    viewModel_.parseTorrentFiles(files);
    reply({{"ok", true}});
  } else if (name == "torrentSheet") {
    reply(sheetState());
  } else if (name == "torrentSheetSet") {
    set(command);
  } else if (name == "torrentSheetAction") {
    action(command);
  } else {
    return false;
  }
  return true;
}

QJsonObject TorrentCommands::sheetState() const {
  QJsonObject state{{"ok", true}, {"shown", sheet_ != nullptr}, {"waiting", static_cast<qint64>(viewModel_.waitingTorrentFiles())}};
  state["torrent"] = viewModel_.pendingTorrentURL();
  QJsonArray files;
  for (const auto& file : viewModel_.currentTorrentFiles()) {
    files.append(QJsonObject{{"index", file.index}, {"name", file.name}, {"size", file.size}, {"isSelected", file.isSelected}});
  }
  state["files"] = files;
  const auto& info = viewModel_.currentTorrentInfo();
  // Missing torrent info is written as JSON null, so the "info" key is always present.
  state["info"] = info ? QJsonValue(QJsonObject{{"name", info->name},
                                                {"peersCount", info->peersCount},
                                                {"seedsCount", info->seedsCount},
                                                {"totalSize", info->totalSize},
                                                {"filesCount", info->filesCount}})
                       : QJsonValue();
  // Without a sheet the reply stops here. savePath, status, button and the space figures are left
  // out entirely, not written as null.
  if (!sheet_) return state;
  state["savePath"] = sheet_->savePath();
  state["status"] = sheet_->torrentStatus().name();
  const TorrentFilesSheet::MainButton button = sheet_->mainButton();
  // The refusal: why the button is off for a torrent file that the add step refuses (else null).
  const auto& refusal = sheet_->refusal();
  state["button"] = QJsonObject{
      {"label", button.label}, {"enabled", button.enabled}, {"refusal", refusal ? QJsonValue(*refusal) : QJsonValue()}};
  const auto available = sheet_->availableDiskSpace();
  const auto total = sheet_->totalDiskSpace();
  state["availableSpace"] = available ? QJsonValue(*available) : QJsonValue();
  state["totalSpace"] = total ? QJsonValue(*total) : QJsonValue();
  return state;
}

void TorrentCommands::set(const QJsonObject& command) {
  if (!sheet_) return fail(QStringLiteral("no torrent sheet on screen"));
  const QJsonValue selected = command.value("selected");
  const QJsonValue savePath = command.value("savePath");
  // Both fields are optional, and each one present is checked before any change is made.
  if (!selected.isUndefined() && !selected.isObject()) return fail(QStringLiteral("\"selected\" must map indices to true or false"));
  if (!savePath.isUndefined() && (!savePath.isString() || savePath.toString().isEmpty())) {
    return fail(QStringLiteral("\"savePath\" must be a folder"));
  }
  const QJsonObject ticks = selected.toObject();
  // Keys come in QJsonObject's sorted order, and ticks are applied one by one. A bad key or
  // unknown index fails the command, but earlier ticks stay applied and savePath is not set.
  // Example: {"0": true, "x": false} selects file 0, then fails.
  for (auto it = ticks.begin(); it != ticks.end(); ++it) {
    bool number = false;
    // JSON keys are strings, so the index is parsed from text. An index the sheet rejects becomes
    // "no file N".
    const qint64 index = it.key().toLongLong(&number);
    if (!number || !it.value().isBool()) return fail(QStringLiteral("\"selected\" must map indices to true or false"));
    if (!sheet_->setFileSelectedByIndex(index, it.value().toBool())) return fail(QStringLiteral("no file ") + it.key());
  }
  if (savePath.isString()) sheet_->setSavePath(savePath.toString());
  reply({{"ok", true}});
}

void TorrentCommands::action(const QJsonObject& command) {
  if (!sheet_) return fail(QStringLiteral("no torrent sheet on screen"));
  // A missing or non-string "action" becomes an empty string and falls through to the failure
  // below.
  const QString which = command.value("action").toString();
  if (which == QLatin1String("main")) {
    if (!sheet_->pressMainButton()) return fail(QStringLiteral("the main button is disabled"));
  } else if (which == QLatin1String("cancel")) {
    sheet_->cancel();
  } else {
    return fail(QStringLiteral("\"action\" must be \"main\" or \"cancel\""));
  }
  reply({{"ok", true}});
}
