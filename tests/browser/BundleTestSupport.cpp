#include "BundleTestSupport.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace bundletest {

const QString& fixtures() {
  static std::unique_ptr<testsupport::TempDir> dir;
  static QString root;
  if (!dir) {
    dir = std::make_unique<testsupport::TempDir>();
    root = QString::fromStdString(dir->path());
    QProcess python;
    python.start(QStringLiteral(DRAVOLIN_PYTHON), {QStringLiteral(DRAVOLIN_PLIST_FIXTURES_SCRIPT), root});
    const bool finished = python.waitForFinished(60000);
    EXPECT_TRUE(finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
        << python.readAllStandardError().toStdString();
  }
  return root;
}

int modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool makeLink(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (entry.isDir()) {
      copyTree(entry.filePath(), to + "/" + entry.fileName());
    } else {
      QFile::copy(entry.filePath(), to + "/" + entry.fileName());
    }
  }
}

QStringList childrenOfThisProcess() {
  QStringList children;
  const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
    if (file.open(QIODevice::ReadOnly)) children += QString::fromLatin1(file.readAll()).split(' ', Qt::SkipEmptyParts);
  }
  return children;
}

}  // namespace bundletest
