/*
 * Reads queued torrent files one at a time by running the external tool twice per file and feeding
 * the results into the view model. `read` queues paths, and `next` takes the front one, bumps
 * `generation_` and starts the listing run. `listingEnded` parses the file table, stores it,
 * starts the swarm probe and turns `showTorrentFiles` on. `probeEnded`, or a failed probe start,
 * writes the summary through `applyTorrentInfo`. When the view model reports that the sheet has
 * closed, `viewModelChanged` moves on to the next file, and any run result whose generation no
 * longer matches is dropped.
 */
#include "torrent/TorrentFileReader.h"

#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "torrent/TorrentReadout.h"
#include "torrent/TorrentRecords.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>

namespace torrent {

namespace {

using platform::dlog;

// Strips only spaces and tabs from both ends; for example "\t 3 |x " becomes "3 |x".
QString trimSpacesAndTabs(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
  while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(begin, end - begin).toString();
}

// An optional sign and decimal digits only, within 64 bits.
std::optional<qint64> readSigned64(const QString& text) {
  // The pattern rejects inner spaces, decimals and digit groups before conversion, and the `ok`
  // flag then rejects values beyond 64 bits, so "99999999999999999999" matches the pattern yet
  // gives nothing.
  static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+$"));
  if (!kInteger.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A listed path without the "./" the tool puts before it; a "./" inside the path is the name's.
QString listedName(const QString& path) {
  // For example "./dir/a.bin" becomes "dir/a.bin", while "a/./b" is kept as it stands.
  return path.startsWith(QLatin1String("./")) ? path.mid(2) : path;
}

// Strict UTF-8: nothing when the bytes do not decode.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  // Decoding is stateless, so no partial sequence is carried to a later call, and an error
  // anywhere rejects the whole output instead of leaving replacement characters in names.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

TorrentFileReader::TorrentFileReader(manager::DownloadManagerViewModel& viewModel, platform::ChildProcesses& children,
                                     platform::Clock& clock, ToolLookup tool, QObject* parent)
    : QObject(parent), viewModel_(viewModel), children_(children), clock_(clock), tool_(std::move(tool)) {
  // Every change of the view model is routed here, and `viewModelChanged` filters for the close of
  // this reader's sheet.
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &TorrentFileReader::viewModelChanged);
}

TorrentFileReader::~TorrentFileReader() = default;

QStringList TorrentFileReader::listingArguments(const QString& torrentPath) {
  // This run only prints the table read by `parseFileTable`, and `--no-conf=true` keeps the user's
  // own configuration of the tool out of it.
  return {QStringLiteral("--no-conf=true"), QStringLiteral("--show-files=true"), torrentPath};
}

QStringList TorrentFileReader::probeArguments(const QString& torrentPath) {
  // This run is a dry run with short tracker timeouts and DHT on, printing the readout lines that
  // `parseSwarmCounts` reads, and `startProbe` asks it to end after `kProbeMs`.
  return {QStringLiteral("--bt-tracker-connect-timeout=5"), QStringLiteral("--bt-tracker-timeout=5"),
          QStringLiteral("--enable-dht=true"),              QStringLiteral("--show-console-readout=true"),
          QStringLiteral("--summary-interval=0"),           QStringLiteral("--dry-run=true"),
          torrentPath};
}

std::vector<TorrentFileReader::TorrentFile> TorrentFileReader::parseFileTable(const QString& output) {
  // Matches a parenthesised size with optional comma groups, such as "(1,048,576)".
  static const QRegularExpression kSize(QStringLiteral(R"(\((\d+(?:,\d+)*)\))"));
  std::vector<TorrentFile> files;
  bool header = false;
  // A numbered entry waits here for its size line; a later numbered entry replaces one whose size
  // never came, and each size line completes at most one entry.
  std::optional<std::pair<qint64, QString>> pending;
  for (const QString& raw : output.split(u'\n')) {
    const QString line = trimSpacesAndTabs(raw);
    // The header is a whole line of its own: a file's name may hold any of its characters. The
    // rules between the entries ("===+===", "---+---") hold no bar and are passed over with it.
    if (line == QLatin1String("idx|path/length")) {
      header = true;
      continue;
    }
    if (!header) continue;
    const qsizetype bar = line.indexOf(u'|');
    if (bar < 0) continue;
    const QString left = trimSpacesAndTabs(QStringView(line).left(bar));
    const QString right = trimSpacesAndTabs(QStringView(line).mid(bar + 1));
    // For example " 1|./dir/a.bin" makes (1, "dir/a.bin") pending, and a following "  |1.0MiB
    // (1,048,576)" has an empty left part and completes it below.
    if (!left.isEmpty()) {
      const auto index = readSigned64(left);
      // An index of 0 or below, or a left part that is not a number, leaves any pending entry as
      // it was.
      if (index && *index > 0) pending = std::make_pair(*index, listedName(right));
      continue;
    }
    if (!right.contains(u'(') || !pending) continue;
    const QRegularExpressionMatch match = kSize.match(right);
    if (!match.hasMatch()) continue;
    // The whole match "(1,048,576)" is stripped of its parentheses and commas to "1048576" before
    // conversion.
    QString digits = match.captured(0);
    digits.remove(u'(').remove(u')').remove(u',');
    const auto size = readSigned64(digits);
    if (!size) continue;
    files.push_back(listedTorrentFile(pending->first, pending->second, *size));
    pending.reset();
  }
  return files;
}

TorrentFileReader::SwarmCounts TorrentFileReader::parseSwarmCounts(const QString& output) {
  SwarmCounts counts;
  for (const QString& line : output.split(u'\n')) {
    // Lines without "[#" are not readout lines and are passed over.
    if (!line.contains(QLatin1String("[#"))) continue;
    const ReadoutSwarm swarm = readoutSwarmCounts(line);
    // Each line that gives a count overwrites the earlier one, so the last readout wins.
    if (swarm.peers) counts.peers = *swarm.peers;
    if (swarm.seeds) counts.seeds = *swarm.seeds;
  }
  return counts;
}

void TorrentFileReader::read(const QStringList& paths) {
  for (const QString& path : paths) queue_.push_back(path);
  // `current_` is non-empty from the moment a file is taken until its sheet closes, so a call
  // during that time only queues.
  if (current_.isEmpty()) next();
}

void TorrentFileReader::next() {
  // Cleared first, so that an empty queue leaves the reader idle and a later `read` starts at
  // once.
  current_.clear();
  if (queue_.empty()) return;
  current_ = queue_.front();
  queue_.pop_front();
  // Results carry the generation they were started with, so any run still out for an earlier file
  // is ignored when it ends.
  ++generation_;
  dlog(QStringLiteral("📥 Parsing torrent file: ") + current_);
  // The previous file's table and summary are cleared before the listing, so nothing of it shows
  // for this file.
  viewModel_.pendingTorrentURL.set(current_);
  viewModel_.currentTorrentFiles.set({});
  viewModel_.currentTorrentInfo.set(std::nullopt);
  startListing();
}

void TorrentFileReader::viewModelChanged() {
  // The sheet of the file on show has closed (added, cancelled): the next file's turn.
  if (!onShow_ || viewModel_.showTorrentFiles()) return;
  onShow_ = false;
  next();
}

QProcess* TorrentFileReader::startRun(const QString& program, const QStringList& arguments,
                                      const QStringList& environment, std::function<void(const QByteArray&)> ended,
                                      QString* error) {
  platform::ChildProcesses::Options options;
  options.extraEnvironment = environment;
  QProcess* process = children_.start(program, arguments, options, error);
  if (!process) return nullptr;
  auto output = std::make_shared<QByteArray>();
  // Keeps at most `kMaxOutputBytes`: with 10 bytes of room left and a 64-byte chunk, only the
  // first 10 are appended, and later chunks are read and discarded.
  const auto take = [process, output] {
    const QByteArray chunk = process->readAllStandardOutput();
    if (output->size() < kMaxOutputBytes) output->append(chunk.left(kMaxOutputBytes - output->size()));
  };
  connect(process, &QProcess::readyReadStandardOutput, this, take);
  // Standard error is not used; it is drained so that it cannot pile up.
  connect(process, &QProcess::readyReadStandardError, this, [process] { process->readAllStandardError(); });
  // A last `take` collects output still unread at exit, before `ended` gets the whole buffer.
  connect(process, &QProcess::finished, this, [take, output, ended = std::move(ended)] {
    take();
    ended(*output);
  });
  return process;
}

void TorrentFileReader::startListing() {
  const auto tool = tool_ ? tool_() : std::nullopt;
  if (!tool) {
    dlog(QStringLiteral("❌ Dravolin not found in app bundle or system locations for parsing"));
    // Deferred through the dispatcher so that a queue of files that all fail does not recurse from
    // `next` into `startListing` and back.
    platform::Dispatch::async(this, [this] { next(); });
    return;
  }
  dlog(QStringLiteral("✅ Found Dravolin in system for parsing: ") + *tool);
  // Captured now, so the end of this run can be matched against `generation_` at that time.
  const uint64_t generation = generation_;
  QString error;
  // The user's own configuration of the tool and the locale must not shape the table.
  if (!startRun(*tool, listingArguments(current_), {QStringLiteral("LC_ALL=C")},
                [this, generation](const QByteArray& output) { listingEnded(generation, output); }, &error)) {
    dlog(QStringLiteral("❌ Failed to parse torrent: ") + error);
    platform::Dispatch::async(this, [this] { next(); });
  }
}

void TorrentFileReader::listingEnded(uint64_t generation, const QByteArray& output) {
  // The reader has moved on to another file since this run began.
  if (generation != generation_) {
    dlog(QStringLiteral("📥 Listing of a torrent no longer on show dropped"));
    return;
  }
  const auto text = decodeUtf8(output);
  if (!text) {
    dlog(QStringLiteral("❌ Failed to parse torrent: the listing is not UTF-8"));
    // Without a table the sheet is never shown for this file, so the queue moves on directly.
    next();
    return;
  }
  std::vector<TorrentFile> files = parseFileTable(*text);
  const qint64 total = manager::DownloadManagerViewModel::torrentFilesSize(files);
  const size_t count = files.size();
  // The files are stored before the sheet's flag turns on, so the sheet made on that change
  // already finds them.
  viewModel_.currentTorrentFiles.set(std::move(files));
  startProbe(generation, current_);
  onShow_ = true;
  viewModel_.showTorrentFiles.set(true);
  dlog(QStringLiteral("✅ Torrent parsed successfully: ") + QFileInfo(current_).completeBaseName());
  dlog(QStringLiteral("📊 Found ") + QString::number(count) + QStringLiteral(" files"));
  if (count > 0) dlog(QStringLiteral("📊 Total size: ") + manager::DownloadManagerViewModel::formatBytes(total));
}

void TorrentFileReader::startProbe(uint64_t generation, const QString& path) {
  const auto tool = tool_ ? tool_() : std::nullopt;
  if (!tool) {
    dlog(QStringLiteral("❌ Dravolin not found in app bundle or system locations for parsing"));
    // Without the tool no summary arrives, and the sheet keeps showing its stand-by summary.
    return;
  }
  QString error;
  QProcess* process = startRun(*tool, probeArguments(path), {},
                               [this, generation](const QByteArray& output) { probeEnded(generation, output); }, &error);
  dlog(QStringLiteral("🔧 Pipes configured for output and error handling"));
  if (!process) {
    dlog(QStringLiteral("❌ Failed to fetch torrent info: ") + error);
    // A probe that cannot start still yields a summary, with 0 peers and 0 seeds.
    applyTorrentInfo(0, 0);
    return;
  }
  // The probe is asked to end once its time is up, and only while it is still our running child.
  platform::ChildProcesses* children = &children_;
  const QPointer<QProcess> probe(process);
  clock_.schedule(kProbeMs, process, [children, probe] {
    if (probe && children->isRunningChild(probe)) children->stop(probe);
  });
}

void TorrentFileReader::probeEnded(uint64_t generation, const QByteArray& output) {
  // The file has changed, or its sheet is no longer on show, since the probe began.
  if (generation != generation_ || !onShow_) {
    dlog(QStringLiteral("📥 Swarm probe of a torrent no longer on show dropped"));
    return;
  }
  const auto text = decodeUtf8(output);
  // Output that is not UTF-8 gives no summary, so the stand-by summary stays.
  if (!text) return;
  const SwarmCounts counts = parseSwarmCounts(*text);
  applyTorrentInfo(counts.peers, counts.seeds);
}

void TorrentFileReader::applyTorrentInfo(qint64 peers, qint64 seeds) {
  manager::DownloadManagerViewModel::TorrentInfo info;
  // The name is the path's base without its last extension; for example "/tmp/show.s01.torrent"
  // gives "show.s01".
  info.name = QFileInfo(viewModel_.pendingTorrentURL()).completeBaseName();
  info.peersCount = peers;
  info.seedsCount = seeds;
  info.totalSize = manager::DownloadManagerViewModel::torrentFilesSize(viewModel_.currentTorrentFiles());
  info.filesCount = static_cast<qint64>(viewModel_.currentTorrentFiles().size());
  viewModel_.currentTorrentInfo.set(std::move(info));
}

}  // namespace torrent
