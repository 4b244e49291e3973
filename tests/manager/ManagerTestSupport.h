#pragma once

#include "TempHome.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "model/DownloadItem.h"
#include "platform/Clock.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace managertest {

// The file names of a list, in order.
inline QStringList names(const model::DownloadList& list) {
  QStringList out;
  for (const auto& item : list) out << item->fileName();
  return out;
}

// A record in `status`, with a URL that nothing answers (nothing here may reach the network).
inline model::DownloadItemPtr record(const QString& name, model::DownloadItem::Status status,
                                     model::DownloadItem::FileType type = model::DownloadItem::FileType::other,
                                     qint64 size = 1000) {
  auto item = std::make_shared<model::DownloadItem>(name, "http://127.0.0.1:1/" + name, size, type);
  item->setStatus(status);
  return item;
}

// A torrent service that only notes which records it was asked to start: a start through it
// reaches neither the network nor the engine, so whole start roads run on a manual clock.
struct RecordingTorrents : manager::TorrentService {
  QStringList started;
  void setViewModel(manager::DownloadManagerViewModel*) override {}
  void addToResumeQueue(const QUuid&) override {}
  void startTorrentDownload(const model::DownloadItemPtr& item) override { started << item->fileName(); }
  void stopOrphanProcesses() override {}
  void forceStopAllToolProcesses() override {}
  std::optional<QString> findBundledExecutable(const QString&) override { return std::nullopt; }
  void logBundledHelperStatus() override {}
};

// A view model on a manual clock in a temporary home, past its start-up steps.
class ViewModelBench {
 public:
  ViewModelBench() {
    program = std::make_unique<app::Program>();
    vm = std::make_unique<manager::DownloadManagerViewModel>();
    clock->advance(2500);
  }
  virtual ~ViewModelBench() { vm.reset(); }
  ViewModelBench(const ViewModelBench&) = delete;
  ViewModelBench& operator=(const ViewModelBench&) = delete;

  QString path(const QString& name) const { return QString::fromStdString(home.path()) + "/" + name; }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  std::unique_ptr<app::Program> program;
  std::unique_ptr<manager::DownloadManagerViewModel> vm;
};

// The same, with its records torrents served by RecordingTorrents: what the limit decides can be
// followed start by start.
class LimitBench : public ViewModelBench {
 public:
  LimitBench() : torrents(install()) {}
  ~LimitBench() override {
    vm.reset();
    manager::ManagerServices::shared().reset();
  }

  // A new record at the front of the list, as an add puts it there.
  model::DownloadItemPtr add(const QString& name,
                             model::DownloadItem::Status status = model::DownloadItem::Status::waiting) {
    auto item = record(name, status, model::DownloadItem::FileType::torrent);
    item->setIsTorrent(true);
    vm->downloads.modify([&](model::DownloadList& list) { list.insert(list.begin(), item); });
    return item;
  }
  // `n` records added and started, their starts run through: n downloads running.
  std::vector<model::DownloadItemPtr> running(int n, const QString& prefix = QStringLiteral("run")) {
    std::vector<model::DownloadItemPtr> items;
    for (int i = 0; i < n; ++i) {
      items.push_back(add(prefix + QString::number(i)));
      vm->startDownload(items.back(), false);
    }
    clock->runPending();
    return items;
  }
  // The count the performance manager holds.
  int count() const { return program->performance().activeDownloadCount(); }

  RecordingTorrents* torrents = nullptr;

 private:
  static RecordingTorrents* install() {
    auto torrents = std::make_unique<RecordingTorrents>();
    RecordingTorrents* raw = torrents.get();
    manager::ManagerServices::shared().setTorrents(std::move(torrents));
    return raw;
  }
};

}  // namespace managertest
