#pragma once

#include <QString>
#include <QUrl>

namespace manager {

// How finished downloads reach the desktop: the default handler of a URL, the file manager and
// an application chooser. The program uses DesktopFileOpener; tests put in their own.
class FileOpener {
 public:
  virtual ~FileOpener();

  // Hands the URL to the desktop's default handler.
  virtual void openUrl(const QUrl& url) = 0;
  // Shows the file in its folder in the file manager (or at least opens that folder).
  virtual void revealInFolder(const QString& path) = 0;
  // Lets the user choose the application that opens the file.
  virtual void openWithChooser(const QString& path) = 0;
};

// Opens a downloaded file with the desktop's default handler. A file that could be run (a program,
// a script, a launcher) is never run: it is shown in its folder instead.
void openDownloadedFile(FileOpener& opener, const QString& path);

}  // namespace manager
