#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace manager {
class DownloadManagerViewModel;
}
namespace torrent {
class TorrentFilesSheet;
}

// The harness's add-torrent commands: "openTorrents" (as the chooser and a drop hand files over),
// "torrentSheet", "torrentSheetSet" and "torrentSheetAction". The harness has no window; its sheet
// comes on screen whenever the view model's `showTorrentFiles` turns true, as the window's does.
class TorrentCommands : public QObject {
  Q_OBJECT
 public:
  using Writer = std::function<void(const QJsonObject&)>;
  TorrentCommands(manager::DownloadManagerViewModel& viewModel, Writer writer, QObject* parent = nullptr);
  ~TorrentCommands() override;

  // Handles `command` when it is one of these; false otherwise.
  bool handle(const QString& name, const QJsonObject& command);

 private:
  void viewModelChanged();
  QJsonObject sheetState() const;
  void set(const QJsonObject& command);
  void action(const QJsonObject& command);
  void reply(QJsonObject answer) { writer_(answer); }
  void fail(const QString& error) { reply({{"ok", false}, {"error", error}}); }

  manager::DownloadManagerViewModel& viewModel_;
  Writer writer_;
  QPointer<torrent::TorrentFilesSheet> sheet_;
  bool shown_ = false;
};
