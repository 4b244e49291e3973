// Opening finished files and the byte-count text.
#include "manager/DownloadManagerViewModel.h"

#include "manager/DesktopFileOpener.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QUrl>

namespace manager {

using model::DownloadItem;
using platform::dlog;
using Status = DownloadItem::Status;

namespace {

// The record's file in its save folder, or nothing when the name would leave that folder.
std::optional<QString> finishedFilePath(const DownloadItem& item) {
  // The save path is tilde-expanded first; joinInside yields nothing for a name such as ../x that
  // would resolve outside the folder, and that refusal is logged.
  const auto path = platform::Paths::joinInside(platform::Paths::expandTilde(item.savePath()), item.fileName());
  if (!path) dlog(QStringLiteral("⚠️ Not opening a file whose name leaves its folder: ") + item.fileName());
  return path;
}

}  // namespace

FileOpener& DownloadManagerViewModel::fileOpener() {
  // Created on first use and kept for the lifetime of the view model.
  if (!fileOpener_) fileOpener_ = std::make_shared<DesktopFileOpener>();
  return *fileOpener_;
}

void DownloadManagerViewModel::openFileAt(const QString& path) { manager::openDownloadedFile(fileOpener(), path); }

void DownloadManagerViewModel::openDownloadedFile(const DownloadItem& item) {
  dlog(QStringLiteral("📂 Opening file: ") + item.fileName());
  // Only completed records open; any other status returns right after the log line.
  if (item.status() != Status::completed) return;
  if (const auto path = finishedFilePath(item)) openFileAt(*path);
}

void DownloadManagerViewModel::openWith(const DownloadItem& item) {
  dlog(QStringLiteral("🔧 Open with: ") + item.fileName());
  if (item.status() != Status::completed) return;
  if (const auto path = finishedFilePath(item)) fileOpener().openWithChooser(*path);
}

void DownloadManagerViewModel::openFolder(const DownloadItem& item) {
  dlog(QStringLiteral("📁 Opening folder: ") + item.savePath());
  const QString folder = platform::Paths::expandTilde(item.savePath());
  // The file manager shows the folder with the record's file selected when it is there.
  const auto file = platform::Paths::joinInside(folder, item.fileName());
  // With the file present the file manager selects it; when it is missing or its name leaves the
  // folder, the folder itself opens.
  if (file && QFileInfo::exists(*file)) {
    fileOpener().revealInFolder(*file);
  } else {
    fileOpener().openUrl(QUrl::fromLocalFile(folder));
  }
}

QString DownloadManagerViewModel::formatBytes(qint64 count) {
  // Each unit holds values below the next power of 1024: 1023 gives 1023 B, 1536 gives 1.50 KB,
  // 1048576 gives 1.00 MB.
  if (count <= 1023) return QString::number(count) + QStringLiteral(" B");
  const double value = static_cast<double>(count);
  if (count <= 1048575) return QString::asprintf("%.2f KB", value / 1024.0);
  if (count <= 1073741823) return QString::asprintf("%.2f MB", value / 1048576.0);
  return QString::asprintf("%.2f GB", value / 1073741824.0);
}

}  // namespace manager
