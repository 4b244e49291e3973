/*
 * Matches one chunk of the torrent tool's error output against a fixed, ordered rule table. The
 * first rule that matches gives a row numbered by its place in the table, and a rule that has an
 * error message marks the item as failed with that message. It also maps the tool's exit statuses
 * to a description and a suggestion.
 */
#include "torrent/TorrentErrorOutput.h"

#include "platform/Log.h"

#include <array>

namespace torrent {
namespace {

struct ErrorRule {
  // The words are matched case-sensitively, which is why the checksum rule spells out both cases.
  std::array<const char*, 2> words;  // the chunk contains one of them (the second may be absent)
  const char* diagnostic;
  const char* errorMessage;  // nullptr: the row fails nothing
  const char* notificationMessage;
  bool appendChunk;  // the diagnostic line ends with the chunk
};

// Order decides: the first rule that matches wins. For example, a chunk holding both "Permission
// denied" and "tracker" gives row 3 and fails the item. Rows 5 and 6 only log.
const std::array<ErrorRule, 7>& errorRules() {
  static const std::array<ErrorRule, 7> rules{{
      {{"unrecognized option", nullptr},
       "🔧 [TORRENT_ERROR] Unsupported Dravolin option detected - check Dravolin version",
       "Dravolin configuration error - unsupported option",
       "Dravolin configuration error",
       false},
      {{"No such file or directory", nullptr},
       "🔧 [TORRENT_ERROR] File not found",
       "Torrent file not found or inaccessible",
       "Torrent file not found",
       false},
      {{"Permission denied", nullptr},
       "🔧 [TORRENT_ERROR] Permission denied",
       "Permission denied - check file permissions",
       "Permission denied",
       false},
      {{"Network is unreachable", nullptr},
       "🔧 [TORRENT_ERROR] Network is unreachable",
       "Network is unreachable",
       "Network unreachable",
       false},
      {{"tracker", "announce"}, "🔍 [TORRENT_INFO] Tracker update: ", nullptr, nullptr, true},
      {{"Checksum", "checksum"},
       "🔧 [TORRENT_WARNING] Checksum issue detected - file may be corrupted",
       nullptr,
       nullptr,
       false},
      {{"min-split-size", nullptr},
       "🔧 [TORRENT_ERROR] Invalid min-split-size parameter",
       "Invalid min-split-size parameter - configuration error",
       "Configuration error - min-split-size",
       false},
  }};
  return rules;
}

struct ExitText {
  const char* description;
  const char* suggestion;
};

// Any status without its own case, 0 and 16 to 27 among them, gets the unknown-error text.
ExitText exitText(int status) {
  switch (status) {
    case 1: return {"General error - check torrent file validity", "Try a different torrent file or check file integrity"};
    case 2: return {"Network error - check internet connection", "Check your internet connection and firewall settings"};
    case 3:
      return {"File system error - check disk space and permissions", "Check available disk space and folder permissions"};
    case 4:
      return {"Configuration error - invalid download settings", "Verify download tool installation and configuration"};
    case 5: return {"Authentication error - check user permissions", "Run the app with appropriate permissions"};
    case 6: return {"Resource error - insufficient system resources", "Close other applications to free up resources"};
    case 7: return {"Timeout error - connection or operation timeout", "Check network stability and try again"};
    case 8: return {"Protocol error - unsupported torrent protocol", "Update download tool to latest version"};
    case 9:
      return {"Torrent error - invalid or corrupted torrent file", "Try a different torrent file or check if it's corrupted"};
    case 10: return {"Tracker error - tracker communication failed", "Check if trackers are accessible or try DHT"};
    case 11: return {"Peer error - no available peers or seeds", "Wait for more peers or try a more popular torrent"};
    case 12: return {"DHT error - distributed hash table error", "Check DHT network connectivity"};
    case 13: return {"Piece error - torrent piece verification failed", "Verify torrent file integrity"};
    case 14: return {"Hash error - torrent hash verification failed", "Check torrent hash and try re-downloading"};
    case 15: return {"Metadata error - torrent metadata error", "Try downloading torrent metadata first"};
    case 28:
      return {"Configuration error - invalid min-split-size parameter (must be 1M or higher)",
              "The min-split-size parameter has been fixed. Try downloading the torrent again"};
    default: return {"Unknown error - unexpected failure", "Try restarting the application and check system logs"};
  }
}

}  // namespace

std::optional<TorrentErrorRow> classifyTorrentErrorOutput(const QString& chunk) {
  const auto& rules = errorRules();
  for (size_t i = 0; i < rules.size(); ++i) {
    const ErrorRule& rule = rules[i];
    // The second word is checked only when the rule has one.
    const bool holds = chunk.contains(QString::fromUtf8(rule.words[0])) ||
                       (rule.words[1] && chunk.contains(QString::fromUtf8(rule.words[1])));
    if (!holds) continue;
    TorrentErrorRow row;
    // Rows are numbered from 1 by position in the table. For example, a chunk holding "Network is
    // unreachable" gives row 4.
    row.number = static_cast<int>(i) + 1;
    // Only the tracker rule appends the chunk, giving its diagnostic followed by the whole chunk.
    row.diagnostic = QString::fromUtf8(rule.diagnostic) + (rule.appendChunk ? chunk : QString());
    // Rules without an error message leave both messages empty, and such a row fails nothing.
    if (rule.errorMessage) {
      row.errorMessage = QString::fromUtf8(rule.errorMessage);
      row.notificationMessage = QString::fromUtf8(rule.notificationMessage);
    }
    return row;
  }
  return std::nullopt;
}

std::optional<TorrentErrorRow> applyTorrentErrorOutput(model::DownloadItem& item, const QString& chunk) {
  // An empty chunk is not even logged. A non-empty one is logged for every item, but only torrent
  // items are classified.
  if (chunk.isEmpty()) return std::nullopt;
  platform::dlog([&] { return QStringLiteral("⚠️ Dravolin error: ") + chunk; });
  if (!item.isTorrent()) return std::nullopt;
  auto row = classifyTorrentErrorOutput(chunk);
  if (!row) return std::nullopt;
  platform::dlog(row->diagnostic);
  // Only rows that carry an error message change the item. Rows that only log leave its status as
  // it was.
  if (row->failsDownload()) {
    item.setStatus(model::DownloadItem::Status::failed);
    item.setErrorMessage(row->errorMessage);
  }
  return row;
}

// Both functions read the same exitText entry, so a status gets a description and a suggestion
// that belong together.
QString torrentErrorDescription(int status) { return QString::fromUtf8(exitText(status).description); }

QString torrentErrorSuggestion(int status) { return QString::fromUtf8(exitText(status).suggestion); }

}  // namespace torrent
