#pragma once

#include "manager/FileOpener.h"

namespace manager {

// The desktop's own ways of opening files: the default handler through QDesktopServices, the file
// manager through org.freedesktop.FileManager1 and the application chooser of the desktop portal.
// Every D-Bus call is asynchronous; when the service is missing or the call fails, the file's
// folder is opened instead. A file that could be run is never handed to a default handler.
class DesktopFileOpener : public FileOpener {
 public:
  void openUrl(const QUrl& url) override;
  void revealInFolder(const QString& path) override;
  void openWithChooser(const QString& path) override;
};

}  // namespace manager
