/*
 * Backs the bundle tests with a fixture folder that an external Python script fills once per test
 * program, and with thin wrappers over lstat and symlink for checking and building file layouts.
 */
#include "BundleTestSupport.h"

#include "TempHome.h"

#include <QFile>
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
    // A script that fails or runs past 60 seconds records a test failure with its standard error,
    // but the root is still returned and is never generated again.
    const bool finished = python.waitForFinished(60000);
    EXPECT_TRUE(finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
        << python.readAllStandardError().toStdString();
  }
  return root;
}

int modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return static_cast<int>(st.st_mode & 07777);
}

bool makeLink(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

}  // namespace bundletest
