#pragma once

#include "model/DownloadItemCoding.h"

#include <QFile>

#include <gtest/gtest.h>

namespace testsupport {

// tests/fixtures/all-statuses.json: one record in each status, in list order: Waiting Compressed,
// Downloading Video, Paused Audio, Completed Document, Failed Executable, Stopped Compressed,
// Cancelled Torrent (ids ...1001 to ...1007).
inline model::DownloadList allStatuses() {
  QFile file(QStringLiteral(DRAVOLIN_FIXTURES_DIR "/all-statuses.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return model::DownloadItemCoding::decodeList(file.readAll()).items;
}

}  // namespace testsupport
