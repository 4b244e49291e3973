// What the torrent tool's error output and exit status mean for a download.
#include "QtTestSupport.h"
#include "torrent/TorrentErrorOutput.h"

#include <gtest/gtest.h>

using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

// The tool's own texts (aria2 1.36).
const QString kUnknownOption =
    "aria2c: unrecognized option '--bogus-option=1'\n"
    "Usage: aria2c [OPTIONS] [URI | MAGNET | TORRENT_FILE | METALINK_FILE]...\n"
    "See 'aria2c -h'.\n";
const QString kSplitSize =
    "Exception: [AbstractOptionHandler.cc:69] errorCode=28 We encountered a problem while processing the option "
    "'--min-split-size'.\n"
    "  -> [OptionHandlerImpl.cc:184] errorCode=1 min-split-size must be between 1048576 and 1073741824.\n";
// Holds "Permission denied" with only its first letter upper-case. The upper-case case below shows
// that the match respects case, so this text reaches row 3 through its exact wording.
const QString kDenied =
    "Exception: [util.cc:1948] errNum=13 errorCode=18 Failed to make the directory /srv/ro/pack, cause: Permission "
    "denied\n";
// A plain info line about a tracker. On its own it classifies as row 5, which only writes its line
// and sets no error message or notification.
const QString kTracker = "12/13 00:35:18 [INFO] CUID#39 - Resolving hostname tracker.openbittorrent.com\n";
// Even this report of a good chunk is expected on row 6, the corruption warning. That row only
// logs and leaves the record's status alone.
const QString kChecksum = "12/13 00:35:20 [INFO] Good chunk checksum. hash=3b8c9daa2552629128533e70925fa5b3ff3636c2\n";

// A running torrent record, with the torrent flag set and status downloading. In each case its
// status can then change only through applyTorrentErrorOutput failing it.
std::shared_ptr<DownloadItem> torrentRecord() {
  auto item = std::make_shared<DownloadItem>("pack", "/t/pack.torrent", 0, DownloadItem::FileType::torrent);
  item->setIsTorrent(true);
  item->setStatus(Status::downloading);
  return item;
}

}  // namespace

// Each case pins the row number, diagnostic, error message and notification that
// classifyTorrentErrorOutput returns. It then checks that applyTorrentErrorOutput logs the
// diagnostic and fails the record exactly when the row carries an error message.
TEST(TorrentErrorOutput, TheFirstRowThatHoldsDecides) {
  struct Case {
    const char* what;
    QString chunk;
    int row;  // 0: none
    QString diagnostic;
    // Set only for rows that end the download. Rows 5 and 6 leave both this and the notification
    // empty.
    std::optional<QString> errorMessage;
    std::optional<QString> notification;
  };
  // The "permission before tracker" case puts a row-5 line ahead of a row-3 line in one chunk and
  // still expects row 3. So the lowest-numbered row that holds anywhere in the chunk wins, not the
  // first line of text.
  const std::vector<Case> cases{
      {"an option the tool does not know", kUnknownOption, 1,
       "🔧 [TORRENT_ERROR] Unsupported Dravolin option detected - check Dravolin version",
       "Dravolin configuration error - unsupported option", "Dravolin configuration error"},
      {"a missing file", "Failed to open /t/x.torrent: No such file or directory", 2, "🔧 [TORRENT_ERROR] File not found",
       "Torrent file not found or inaccessible", "Torrent file not found"},
      {"a folder it may not write", kDenied, 3, "🔧 [TORRENT_ERROR] Permission denied",
       "Permission denied - check file permissions", "Permission denied"},
      {"permission before tracker", kTracker + kDenied, 3, "🔧 [TORRENT_ERROR] Permission denied",
       "Permission denied - check file permissions", "Permission denied"},
      {"no network", "connect: Network is unreachable", 4, "🔧 [TORRENT_ERROR] Network is unreachable",
       "Network is unreachable", "Network unreachable"},
      {"a tracker line", kTracker, 5, "🔍 [TORRENT_INFO] Tracker update: " + kTracker, std::nullopt, std::nullopt},
      {"an announce", "announce to udp://x/announce", 5, "🔍 [TORRENT_INFO] Tracker update: announce to udp://x/announce",
       std::nullopt, std::nullopt},
      {"a checksum", kChecksum, 6, "🔧 [TORRENT_WARNING] Checksum issue detected - file may be corrupted", std::nullopt,
       std::nullopt},
      {"the split size", kSplitSize, 7, "🔧 [TORRENT_ERROR] Invalid min-split-size parameter",
       "Invalid min-split-size parameter - configuration error", "Configuration error - min-split-size"},
      {"upper case is another word", "PERMISSION DENIED, NETWORK IS UNREACHABLE", 0, {}, std::nullopt, std::nullopt},
      {"nothing known", "12/13 00:35:22 [INFO] CUID#23 - No segment available.", 0, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto row = torrent::classifyTorrentErrorOutput(c.chunk);
    if (c.row == 0) {
      EXPECT_FALSE(row);
      continue;
    }
    // ASSERT ends the whole test, not only this case, so the dereferences below never touch an
    // empty result.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->number, c.row);
    EXPECT_EQ(row->diagnostic, c.diagnostic);
    EXPECT_EQ(row->errorMessage, c.errorMessage);
    EXPECT_EQ(row->notificationMessage, c.notification);

    // On a running torrent: a hard error fails it, the others only write their line.
    auto item = torrentRecord();
    // A fresh capture for each case, so the log checks below look only at what this apply wrote.
    testsupport::LogCapture log;
    torrent::applyTorrentErrorOutput(*item, c.chunk);
    EXPECT_TRUE(log.contains("⚠️ Dravolin error: "));
    // trimmed() drops the trailing newline that the row-5 diagnostic takes from kTracker, so only
    // the text itself must appear in the log.
    EXPECT_TRUE(log.contains(c.diagnostic.trimmed()));
    // Failing depends on errorMessage alone. Rows 1 to 4 and 7 fail the record, while rows 5 and 6
    // leave it downloading.
    EXPECT_EQ(item->status(), c.errorMessage ? Status::failed : Status::downloading);
    EXPECT_EQ(item->errorMessage(), c.errorMessage);
  }
  // A record that is not a torrent's keeps its state.
  auto plain = torrentRecord();
  // Same record except for the torrent flag. applyTorrentErrorOutput returns false and changes
  // nothing, even for a hard-error text.
  plain->setIsTorrent(false);
  EXPECT_FALSE(torrent::applyTorrentErrorOutput(*plain, kUnknownOption));
  EXPECT_EQ(plain->status(), Status::downloading);
}

// Exit statuses 1 to 15 and 28 each map to a fixed description and suggestion. Every other value
// tried, including 0 and negatives, gets one shared fallback pair.
TEST(TorrentErrorOutput, EveryExitStatusHasADescriptionAndASuggestion) {
  struct Case {
    int status;
    const char* description;
    const char* suggestion;
  };
  const Case known[] = {
      {1, "General error - check torrent file validity", "Try a different torrent file or check file integrity"},
      {2, "Network error - check internet connection", "Check your internet connection and firewall settings"},
      {3, "File system error - check disk space and permissions", "Check available disk space and folder permissions"},
      {4, "Configuration error - invalid download settings", "Verify download tool installation and configuration"},
      {5, "Authentication error - check user permissions", "Run the app with appropriate permissions"},
      {6, "Resource error - insufficient system resources", "Close other applications to free up resources"},
      {7, "Timeout error - connection or operation timeout", "Check network stability and try again"},
      {8, "Protocol error - unsupported torrent protocol", "Update download tool to latest version"},
      {9, "Torrent error - invalid or corrupted torrent file", "Try a different torrent file or check if it's corrupted"},
      {10, "Tracker error - tracker communication failed", "Check if trackers are accessible or try DHT"},
      {11, "Peer error - no available peers or seeds", "Wait for more peers or try a more popular torrent"},
      {12, "DHT error - distributed hash table error", "Check DHT network connectivity"},
      {13, "Piece error - torrent piece verification failed", "Verify torrent file integrity"},
      {14, "Hash error - torrent hash verification failed", "Check torrent hash and try re-downloading"},
      {15, "Metadata error - torrent metadata error", "Try downloading torrent metadata first"},
      {28, "Configuration error - invalid min-split-size parameter (must be 1M or higher)",
       "The min-split-size parameter has been fixed. Try downloading the torrent again"},
  };
  for (const Case& c : known) {
    EXPECT_EQ(torrent::torrentErrorDescription(c.status), c.description) << c.status;
    EXPECT_EQ(torrent::torrentErrorSuggestion(c.status), c.suggestion) << c.status;
  }
  // Neighbours of the known values (0, 16, 27, 29), plus large and negative values, all expected
  // to give the fallback text.
  for (int status : {0, 16, 18, 27, 29, 255, -1, -9}) {
    EXPECT_EQ(torrent::torrentErrorDescription(status), "Unknown error - unexpected failure") << status;
    EXPECT_EQ(torrent::torrentErrorSuggestion(status), "Try restarting the application and check system logs") << status;
  }
}
