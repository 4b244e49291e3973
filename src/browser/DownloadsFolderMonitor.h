#pragma once

#include "browser/DownloadBundle.h"
#include "model/DownloadItem.h"
#include "platform/DirectoryWatch.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class Timer;
}  // namespace platform

namespace browser {

class BundleTaker;
class SafariDownloadStopper;

// The first way downloads that the browser starts by itself are taken over: watches the top
// level of the Downloads folder (creations and moves into it) and rescans it every 0.5 s for
// ".download" bundles. Each bundle goes through the shared taker; a bundle it takes is announced
// in a desktop notification and posted as "newDownload" (source "Safari Download Interception",
// "showAddDownloadOnly" true), which brings up the quick-download window. Everything runs on the
// main thread; nothing waits.
class DownloadsFolderMonitor : public QObject {
  Q_OBJECT
 public:
  // Shows a desktop notification (title, plain-text body).
  using Notifier = std::function<void(const QString& title, const QString& body)>;

  DownloadsFolderMonitor(QString downloadsPath, BundleTaker& taker, SafariDownloadStopper& stopper, Notifier notify,
                         QObject* parent = nullptr);
  ~DownloadsFolderMonitor() override;

  // Starts monitoring when the Downloads folder exists; otherwise only logs (nothing retries).
  void setup();
  void startMonitoring();
  void stopMonitoring();
  bool isMonitoring() const { return isMonitoring_; }
  // One rescan of the folder's top level.
  void scanDownloadsFolder();

  static QString notificationTitle();
  // The notification's three lines for a taken download.
  static QString notificationBody(const DownloadsFolderDownloadInfo& info);

 private:
  void handleEvent(const platform::DirectoryWatch::Event& event);
  void startPeriodicScan();
  // One try at the bundle `name`; a list that does not name a download yet is read twice more,
  // 0.01 s and then 0.02 s later.
  void processDownloadFile(const QString& name, int attempt = 1);
  void addInterceptedDownload(const DownloadsFolderDownloadInfo& info);
  void showInterceptionNotification(const DownloadsFolderDownloadInfo& info);
  void postNewDownloadNotification(const DownloadsFolderDownloadInfo& info);

  QString downloadsPath_;
  BundleTaker& taker_;
  SafariDownloadStopper& stopper_;
  Notifier notify_;
  bool isMonitoring_ = false;
  std::unique_ptr<platform::DirectoryWatch> watch_;
  std::unique_ptr<platform::Timer> scanTimer_;
};

// The kind of file a taken download is, from its MIME type and its name.
model::DownloadItem::FileType fileTypeForContentType(const QString& contentType, const QString& fileName);

}  // namespace browser
