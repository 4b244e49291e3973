#pragma once

#include "manager/FileOpener.h"

#include <QStringList>
#include <QUrl>

namespace testsupport {

// A file opener that records what would have reached the desktop: "open <path>",
// "reveal <path>", "choose <path>".
class RecordingOpener : public manager::FileOpener {
 public:
  void openUrl(const QUrl& url) override { calls << "open " + url.toLocalFile(); }
  void revealInFolder(const QString& path) override { calls << "reveal " + path; }
  void openWithChooser(const QString& path) override { calls << "choose " + path; }
  QStringList calls;
};

}  // namespace testsupport
