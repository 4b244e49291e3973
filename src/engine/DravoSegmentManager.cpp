/*
 * Runs one download from probe to final file. A control thread probes the URL (following
 * redirects), opens or resizes a sparse temporary file, restores or builds the segment table, then
 * starts one worker thread per segment and watches them until all complete, one fails, or one asks
 * for a restart. Workers write their ranges into the shared temporary file with positioned writes
 * and publish progress through each segment's atomics, which GetStats and SaveState read from
 * other threads. Workers and callers reach the monitor through flags (stopRequested, the worker
 * cancel signal, fatal_, startOver_, restartSingle_) and a wake condition variable. A finished
 * file is flushed, then renamed or copied into place, and the state file is deleted.
 */
#include "engine/DravoSegmentManager.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "engine/DravoEngineSocket.h"
#include "engine/DravoFileName.h"
#include "engine/DravoHttp.h"
#include "engine/DravoLog.h"
#include "engine/DravoSegmentLayout.h"
#include "engine/DravoStateFile.h"

namespace dravo {
namespace {

// Block size of the copy that CopyToFinal uses when a rename fails.
constexpr size_t kCopyBlockBytes = 1048576;
// What a worker received but could not write yet (another worker was writing) grows up to this size;
// a full batch, or one that has waited this long, is written even if that means waiting.
constexpr size_t kWriteBatchBytes = 1048576;
// 100 ms: a partial batch older than this is written even if the worker has to wait for the write
// lock.
constexpr int64_t kWriteBatchMaxAgeNs = 100 * 1000000LL;
// Each worker hands what it has written to the disk's write-back queue every this many bytes, so
// that the flush before the final move finds little left to write instead of the whole file.
constexpr int64_t kWritebackStepBytes = 8 * 1048576LL;

// Steady clock, so batch ages, sample intervals and the save interval are unaffected by changes of
// the wall clock.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ErrnoText(int err) { return std::strerror(err); }

// The unsigned char cast keeps tolower defined for bytes above 127; used to compare Accept-Ranges
// without regard to case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- lifecycle ----------------------------------------------------------------------------------

DravoSegmentManager::DravoSegmentManager(const DravoDownloadConfig& cfg, const DravoEngineConfig& engine)
    : config(cfg), originalUrl_(cfg.url), engine_(engine) {
  // The name becomes part of three paths: it must stay one plain component.
  config.filename = SanitizeFileName(cfg.filename);
  // An empty save path means the current working directory.
  if (config.savePath.empty()) config.savePath = ".";
  // The temporary file goes to tempPath when one is given, else into the save folder; the final
  // file always goes to savePath.
  const std::string& folder = config.tempPath.empty() ? config.savePath : config.tempPath;
  // A name near the 255-byte limit leaves no room for the suffixes: its working files get a
  // shorter stem that still depends on the name alone.
  tempFilePath = folder + "/" + WorkingFileStem(config.filename) + ".Dravolinpart";
  // Replaced on each pass by ApplyAdaptiveSettings with the engine's segment timeout, which the
  // workers' connections use.
  timeoutMs = engine_.defaultTimeoutMs;
}

// Pause stops and joins the control thread (and with it every worker) before the descriptor is
// closed, so no write can still be using it.
DravoSegmentManager::~DravoSegmentManager() {
  Pause();
  if (tempFd >= 0) {
    ::close(tempFd);
    tempFd = -1;
  }
}

std::string DravoSegmentManager::FinalFilePath() const { return config.savePath + "/" + config.filename; }

void DravoSegmentManager::Start() {
  // A second Start while a run is live does nothing.
  if (running.load()) return;
  // A run that ended by itself (finished or failed) may still be leaving its thread.
  if (controlThread_.joinable()) controlThread_.join();
  // Every flag of the previous run is reset before the control thread exists, so Run starts from a
  // clean slate; the cancel signal changes only under flagMutex_, as in SignalStop and
  // ResumeWorkers.
  running = true;
  paused = false;
  stopRequested = false;
  keepState = true;
  {
    std::lock_guard<std::mutex> lock(flagMutex_);
    workerCancel_.Lower();
  }
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakeFlag_ = false;
  }
  // Outcome flags of a previous pass or run: a leftover fatal_ or startOver_ would end the new run
  // at the monitor's first turn.
  fatal_ = false;
  restartSingle_ = false;
  startOver_ = false;
  startOvers_ = 0;
  writeError_ = 0;
  emptyFile_ = false;
  probeFailure_.clear();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = DravoDownloadState::Running;
    failureReason_.clear();
    fatalReason_.clear();
  }
  // Run executes on controlThread_; Pause and Cancel join it, and the next Start joins it if it
  // ended by itself.
  controlThread_ = std::thread(&DravoSegmentManager::Run, this);
}

void DravoSegmentManager::Pause() {
  // Workers check running, paused and the cancel signal on every receive, so these are set before
  // the signal wakes anyone.
  paused = true;
  running = false;
  SignalStop();
  // After the join no worker or monitor remains, so SaveState reads a settled segment table.
  if (controlThread_.joinable()) controlThread_.join();
  std::string why;
  const SaveResult saved = SaveState(&why);
  std::lock_guard<std::mutex> lock(stateMutex_);
  // A run that already finished, failed or was cancelled keeps that state; only a running one
  // becomes Paused, or Failed when its state could not be saved.
  if (state_ != DravoDownloadState::Running) return;
  if (saved == SaveResult::Failed) {
    // A pause promises that the download can go on later from here; without its state it cannot.
    state_ = DravoDownloadState::Failed;
    failureReason_ = why;
    stateChanged_.notify_all();
    return;
  }
  state_ = DravoDownloadState::Paused;
  stateChanged_.notify_all();
}

void DravoSegmentManager::Resume() {
  if (!running.load()) Start();
}

void DravoSegmentManager::Cancel() {
  DRAVO_LOG("[DravoSegmentManager] Canceling download and cleaning up...");
  // With keepState false every SaveState during shutdown returns Skipped, so nothing rewrites the
  // state file about to be deleted.
  keepState = false;
  paused = false;
  running = false;
  SignalStop();
  // Joining first means no worker writes through tempFd while it is closed and its file unlinked.
  if (controlThread_.joinable()) controlThread_.join();
  if (tempFd >= 0) {
    ::close(tempFd);
    tempFd = -1;
  }
  if (::unlink(tempFilePath.c_str()) == 0) DRAVO_LOG("[DravoSegmentManager] ✅ Deleted temp file: " << tempFilePath);
  std::string statePath = StateFilePath();
  if (::unlink(statePath.c_str()) == 0) DRAVO_LOG("[DravoSegmentManager] ✅ Deleted state file: " << statePath);
  ::unlink((statePath + ".tmp").c_str());
  std::lock_guard<std::mutex> lock(stateMutex_);
  // A download that already finished stays Finished; its final file is left alone.
  if (state_ != DravoDownloadState::Finished) state_ = DravoDownloadState::Cancelled;
  stateChanged_.notify_all();
}

// Reads the atomics without a lock, so the figures are a snapshot that may mix moments of
// different workers. Downloaded bytes are the sum of current - start: segments 0-99 at current 40
// and 100-199 at current 150 give 40 + 50 = 90.
DravoDownloadStats DravoSegmentManager::GetStats() const {
  DravoDownloadStats stats;
  stats.totalBytes = totalSize.load();
  int32_t n = SegmentCount();
  for (int32_t i = 0; i < n; ++i) {
    const DravoSegment& s = segments[i];
    stats.downloadedBytes += s.current.load(std::memory_order_relaxed) - s.start.load(std::memory_order_relaxed);
    // Speed and connection count include only segments that are receiving right now.
    if (s.status.load(std::memory_order_relaxed) == DravoSegmentStatus::Downloading) {
      stats.speed += static_cast<double>(s.speed.load(std::memory_order_relaxed));
      ++stats.activeConnections;
    }
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  stats.state = state_;
  stats.isRunning = running.load();
  stats.failureReason = failureReason_;
  return stats;
}

// ---- coordination -------------------------------------------------------------------------------

void DravoSegmentManager::SignalStop() {
  {
    // Raising the signal together with stopRequested under flagMutex_ keeps ResumeWorkers from
    // lowering it again after a pause or cancel.
    std::lock_guard<std::mutex> lock(flagMutex_);
    stopRequested = true;
    workerCancel_.Raise();
  }
  // Wakes workers sleeping in WaitRetryPause, then the monitor.
  stopCv_.notify_all();
  WakeMonitor();
}

// Unlike SignalStop this leaves stopRequested false: the workers stop but the run goes on
// (restart, start-over or fatal handling), and ResumeWorkers lowers the signal again.
void DravoSegmentManager::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(flagMutex_);
    workerCancel_.Raise();
  }
  stopCv_.notify_all();
}

bool DravoSegmentManager::ResumeWorkers() {
  std::lock_guard<std::mutex> lock(flagMutex_);
  // A pause or cancel that came while the workers stopped wins: the signal stays raised and the
  // caller leaves its loop.
  if (stopRequested) return false;
  workerCancel_.Lower();
  return true;
}

void DravoSegmentManager::WakeMonitor() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    // The flag is set under the lock before the notify, so a wake that comes before the monitor
    // starts waiting is still seen by the wait's predicate.
    wakeFlag_ = true;
  }
  wakeCv_.notify_all();
}

void DravoSegmentManager::StartWorkers() {
  int32_t n = SegmentCount();
  // One thread per segment, each addressing its segment by index; JoinWorkers must have emptied
  // the list before this runs again.
  for (int32_t i = 0; i < n; ++i) workers.emplace_back(&DravoSegmentManager::DownloadSegment, this, i);
}

void DravoSegmentManager::JoinWorkers() {
  for (std::thread& t : workers) {
    if (t.joinable()) t.join();
  }
  workers.clear();
}

void DravoSegmentManager::ReportFatal(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Only the first fatal reason is kept; later reports just keep the flag raised.
    if (!fatal_) fatalReason_ = reason;
    fatal_ = true;
  }
  // Workers are stopped first, then the monitor is woken to see fatal_ and fail the download.
  StopWorkers();
  WakeMonitor();
}

void DravoSegmentManager::RequestSingleSegment(int32_t index, const std::string& why) {
  DRAVO_LOG("[DravoSegmentManager] ⚠️ Segment " << index << " got " << why
                                                << "; the download goes on as one segment from byte 0");
  // The monitor sees the flag, stops and joins every worker, and rebuilds the table as one
  // segment.
  restartSingle_ = true;
  StopWorkers();
  WakeMonitor();
}

void DravoSegmentManager::RequestStartOver(int32_t index, const std::string& why) {
  DRAVO_LOG("[DravoSegmentManager] ⚠️ Segment " << index << ": the file changed on the server (" << why
                                                << "); starting over from byte 0");
  // The monitor discards the working files and returns StartOver, after which Run probes again.
  startOver_ = true;
  StopWorkers();
  WakeMonitor();
}

void DravoSegmentManager::NoteWriteError(int error) {
  int none = 0;
  // compare_exchange from 0 stores only the first error; later ones leave it unchanged.
  writeError_.compare_exchange_strong(none, error);  // the first one is the one to tell
}

void DravoSegmentManager::ReportWriteError(int32_t index, int error) {
  DRAVO_LOG("[DravoSegmentManager] ❌ Write failed for segment " << index << ": " << ErrnoText(error));
  NoteWriteError(error);
  // A full disk or a failing one does not mend itself by retrying: stop at once and say why.
  ReportFatal(ErrnoText(writeError_.load()));
}

// Empty when nothing changed. When an ETag was known, only the ETag decides and Last-Modified is
// ignored; otherwise Last-Modified decides when known. Example: then ETag "a", now none gives
// "ETag "a" is now none"; neither validator known gives "".
std::string DravoSegmentManager::ValidatorChange(const Validators& then, const Validators& now) {
  if (!then.etag.empty()) {
    return now.etag == then.etag ? "" : "ETag " + then.etag + " is now " + (now.etag.empty() ? "none" : now.etag);
  }
  if (!then.lastModified.empty() && now.lastModified != then.lastModified) {
    return "Last-Modified " + then.lastModified + " is now " + (now.lastModified.empty() ? "none" : now.lastModified);
  }
  return "";
}

std::string DravoSegmentManager::IfRangeValue() const {
  // The strong ETag wins over Last-Modified; empty when neither was given, and then FetchOnce
  // sends no If-Range.
  return validators_.etag.empty() ? validators_.lastModified : validators_.etag;
}

// Notifies so WaitForEnd can return as soon as the state becomes Finished or Failed.
void DravoSegmentManager::SetState(DravoDownloadState state) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  state_ = state;
  stateChanged_.notify_all();
}

bool DravoSegmentManager::WaitForEnd(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(stateMutex_);
  // A negative timeout counts as 0. True only for Finished or Failed; Paused and Cancelled do not
  // end the wait.
  return stateChanged_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [this] {
    return state_ == DravoDownloadState::Finished || state_ == DravoDownloadState::Failed;
  });
}

void DravoSegmentManager::Fail(const std::string& reason) {
  DRAVO_LOG("[DravoSegmentManager] ❌ Download failed: " << reason);
  running = false;  // before the state: whoever sees the failure sees a stopped run
  std::lock_guard<std::mutex> lock(stateMutex_);
  // A pause or cancel that came meanwhile decides the outcome instead.
  if (!stopRequested) {
    state_ = DravoDownloadState::Failed;
    failureReason_ = reason;
    stateChanged_.notify_all();
  }
}

// With an unknown size the single segment has end -1 and counts as complete from byte 0, so
// callers check that the size is known before relying on this.
bool DravoSegmentManager::AllComplete() const {
  int32_t n = SegmentCount();
  for (int32_t i = 0; i < n; ++i) {
    if (!segments[i].IsComplete()) return false;
  }
  return true;
}

// ---- control sequence ---------------------------------------------------------------------------

void DravoSegmentManager::Run() {
  // Each pass that asks to start over runs a new probe and pass; once the count of start-overs
  // exceeds kMaxChangeRestarts the download fails.
  while (RunPass() == PassResult::StartOver) {
    if (++startOvers_ > kMaxChangeRestarts) {
      Fail("The file kept changing on the server while it was downloaded");
      return;
    }
    // Cleared so the next pass does not act on the old pass's requests.
    startOver_ = false;
    restartSingle_ = false;
  }
}

DravoSegmentManager::PassResult DravoSegmentManager::RunPass() {
  // The previous size and validators are kept to compare with what the new probe reports.
  const int64_t previousTotal = totalSize.load();
  const Validators previous = validators_;
  if (!Probe()) {
    // A probe ended by pause or cancel leaves the state to Pause or Cancel.
    if (stopRequested) return PassResult::Ended;
    DRAVO_LOG("Probe failed");
    Fail(probeFailure_);
    return PassResult::Ended;
  }
  // A segment table never outlives the size it was made for.
  if (totalSize.load() != previousTotal || totalSize.load() <= 0) segmentCount_ = 0;
  if (stopRequested) return PassResult::Ended;
  // Sets connections, buffer size and worker timeout from the probed size; the connection count
  // matters only when the server allows ranges.
  ApplyAdaptiveSettings();
  if (!OpenTempFile()) return PassResult::Ended;
  // A whole answer with Content-Length 0: no segments and no workers, the empty temporary file is
  // moved into place.
  if (emptyFile_) {
    segmentCount_ = 0;
    FinalizeDownload();
    return PassResult::Ended;
  }
  // Progress held in memory from an earlier run is only as good as the file it describes.
  if (!tempMatchesProbe_) segmentCount_ = 0;
  // A table kept in memory from an earlier pass of this object (a pause and resume) is checked
  // against the validators of that pass's probe.
  if (SegmentCount() > 0) {
    std::string change = ValidatorChange(previous, validators_);
    if (!change.empty()) {
      DRAVO_LOG("[DravoSegmentManager] ⚠️ The file changed on the server (" << change
                                                                          << "); starting over from byte 0");
      if (!DiscardWorkingFiles()) return PassResult::Ended;
    }
  }
  // May replace the table from the state file, or discard the working files when they no longer
  // fit the server's file.
  LoadState();
  // running is false here when DiscardWorkingFiles failed and called Fail.
  if (stopRequested || !running) return PassResult::Ended;  // paused, or the working files failed
  // A server without byte ranges gets one segment, whatever the adaptive row chose.
  if (SegmentCount() == 0) CreateSegments(resumable ? config.connections : 1);
  // A restored state that covers every byte skips the workers and goes straight to the final move.
  if (totalSize.load() > 0 && AllComplete()) {
    DRAVO_LOG("[DravoSegmentManager] Download appears already finished based on state. Finalizing...");
    FinalizeDownload();
    return PassResult::Ended;
  }
  return Monitor();
}

// A GET without a Range line; its headers give the size, the validators and Accept-Ranges. Each
// redirect is followed on a new connection, and config.url ends as the final URL that the workers
// use.
bool DravoSegmentManager::Probe() {
  std::string current = config.url;
  const std::string original = config.url;
  for (int32_t redirects = 0;; ++redirects) {
    // The count is checked before each request: with maxRedirects 3, requests are made at 0, 1 and
    // 2, and a third 3xx answer ends the probe without a fourth connection.
    if (redirects >= engine_.maxRedirects) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Too many redirects (" << engine_.maxRedirects << ")");
      probeFailure_ = "Too many redirects";
      return false;
    }
    DravoEngineSocket probe;
    probe.SetTimeout(engine_.defaultTimeoutMs);
    // The probe listens to the worker cancel signal, so Pause and Cancel interrupt it too.
    probe.SetStopSignal(&workerCancel_);
    probe.SetHeaderRetries(engine_.headerZeroReadRetries, engine_.headerZeroReadPauseMs);
    if (!probe.Connect(current)) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Probe connect failed for: " << current);
      probeFailure_ = probe.LastError();
      return false;
    }
    // rangeStart -1: no Range line.
    probe.SendRequest(config, -1, -1);
    if (probe.FramingError()) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Probe answer unusable for: " << current);
      probeFailure_ = probe.LastError();
      return false;
    }
    // 0 means no status line could be read.
    int32_t status = probe.GetStatusCode();
    if (status == 0) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Probe request failed for: " << current);
      probeFailure_ = probe.LastError();
      return false;
    }
    DRAVO_LOG("[DravoSegmentManager] 🔍 Probe status: " << status << " for URL: " << current);
    if (status >= 300 && status <= 399) {
      std::string location = probe.GetHeader("location");
      if (location.empty()) {
        DRAVO_LOG("[DravoSegmentManager] ❌ Redirect (3xx) received but no Location header found");
        probeFailure_ = "HTTP " + std::to_string(status) + " without a Location";
        return false;
      }
      if (auto scheme = UnsupportedScheme(location)) {
        // Only http and https are fetched; anything else ends the download here.
        DRAVO_LOG("[DravoSegmentManager] ❌ Redirect (" << status << ") to an unsupported scheme: " << *scheme);
        probeFailure_ = "Redirect to an unsupported scheme: " + *scheme;
        return false;
      }
      // A relative Location is resolved against the URL that answered, not the original one.
      std::string next = ResolveRedirectURL(current, location);
      DRAVO_LOG("[DravoSegmentManager] ➡️ Following redirect (" << status << ") to: " << next);
      // What came with the download belongs to its own host; the redirect target gets the defaults.
      const bool given = !config.cookie.empty() || !config.referer.empty() || !config.userAgent.empty();
      // Compared with the original URL on every hop; once cleared, the values stay cleared for
      // later hops, as `given` is then false.
      if (given && !HeadersMayFollow(original, next)) {
        DRAVO_LOG("[DravoSegmentManager] 🍪 Cookie, referer and user agent not sent to " << next
                                                                                      << " (another host or plain http)");
        config.cookie.clear();
        config.referer.clear();
        config.userAgent.clear();
      }
      current = next;
      // originalUrl_ keeps the first URL for the state file; config.url holds the current target.
      config.url = next;
      continue;
    }
    if (status < 200 || status > 299) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Probe failed with status code: " << status);
      probeFailure_ = "HTTP " + std::to_string(status);
      return false;
    }
    // No Content-Length gives size 0, which the rest of the code treats as unknown.
    int64_t size = probe.HasContentLength() ? probe.GetContentLength() : 0;
    // A server that answers a plain GET with a part still names the whole size in Content-Range.
    if (status == 206) {
      auto range = ParseContentRange(probe.GetHeader("content-range"));
      size = range && range->total >= 0 ? range->total : 0;
    }
    totalSize = size;
    // Only a strong ETag is kept, the only kind If-Range may carry.
    validators_.etag = StrongETag(probe.GetHeader("etag"));
    validators_.lastModified = probe.GetHeader("last-modified");
    // Only an explicit Content-Length of 0 on a whole answer marks the file empty; a missing
    // length or a 206 does not.
    emptyFile_ = status != 206 && probe.HasContentLength() && probe.GetContentLength() == 0;
    // Ranges are used only when Accept-Ranges is exactly "bytes" in any case, the size is known
    // and the configuration does not forbid them; "bytes, none" does not count.
    resumable = Lower(probe.GetHeader("accept-ranges")) == "bytes" && totalSize.load() >= 1 && !config.noRange;
    DRAVO_LOG("[DravoSegmentManager] ✅ Probe successful");
    DRAVO_LOG("  Final URL: " << current);
    DRAVO_LOG("  Size: " << totalSize.load() << " bytes");
    DRAVO_LOG("  Resumable: " << (resumable ? "Yes" : "No"));
    if (!IfRangeValue().empty()) DRAVO_LOG("  Validator: " << IfRangeValue());
    return true;
  }
}

void DravoSegmentManager::ApplyAdaptiveSettings() {
  DravoAdaptiveSettings settings = AdaptiveSettingsFor(totalSize.load());
  config.connections = settings.connections;
  bufferSize = settings.bufferSize;
  // Workers use the engine's segment timeout.
  timeoutMs = engine_.segmentTimeoutMs;
  DRAVO_LOG(settings.line);
}

void DravoSegmentManager::CreateSegments(int32_t count) {
  // Example: totalSize 100 with count 4 gives 0-24, 25-49, 50-74, 75-99, each segment's current at
  // its start.
  std::vector<DravoSegmentRange> layout = CreateSegmentLayout(totalSize.load(), count);
  // The count stays 0 while the entries are rewritten and is set only once they are all filled.
  segmentCount_ = 0;
  int64_t now = NowNs();
  // At most as many entries are filled as the segments array holds.
  for (size_t i = 0; i < layout.size() && i < segments.size(); ++i) {
    DravoSegment& s = segments[i];
    s.index = static_cast<int32_t>(i);
    s.start = layout[i].start;
    s.end = layout[i].end;
    s.current = layout[i].start;
    s.status = DravoSegmentStatus::Idle;
    s.speed = 0;
    s.avgSpeed = 0.0;
    std::fill(std::begin(s.samples), std::end(s.samples), 0);
    s.ringIndex = 0;
    s.sampleCount = 0;
    s.bytesSinceSample = 0;
    // The sample clock starts now, so the first sample measures from the segment's creation.
    s.lastSampleNs = now;
  }
  segmentCount_ = static_cast<int32_t>(std::min(layout.size(), segments.size()));
}

DravoSegmentManager::PassResult DravoSegmentManager::Monitor() {
  StartWorkers();
  // The periodic save interval is counted from the start of monitoring.
  int64_t lastSave = NowNs();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      // Wakes early on WakeMonitor, otherwise every monitorIntervalMs; the flag is cleared under
      // the same lock.
      wakeCv_.wait_for(lock, std::chrono::milliseconds(engine_.monitorIntervalMs), [this] { return wakeFlag_; });
      wakeFlag_ = false;
    }
    // A pause or cancel: SignalStop has already stopped the workers; they are joined after the
    // loop, and the save is left to Pause.
    if (stopRequested) break;

    if (fatal_) {
      StopWorkers();
      JoinWorkers();
      // When a write error is recorded, SaveState returns Failed without writing, so the last good
      // state stays on disk.
      SaveState();  // what arrived so far stays usable for a later attempt
      std::string reason;
      {
        std::lock_guard<std::mutex> lock(stateMutex_);
        reason = fatalReason_;
      }
      Fail(reason);
      return PassResult::Ended;
    }

    if (startOver_) {
      // The bytes written so far belong to another version of the file: none of them may stay.
      StopWorkers();
      JoinWorkers();
      // A fatal error reported while the workers stopped takes precedence; the fatal branch
      // handles it on a later turn.
      if (fatal_) continue;
      // The temporary file is emptied so the next pass writes only bytes of the new version.
      if (!DiscardWorkingFiles()) return PassResult::Ended;
      // False when a pause or cancel came meanwhile: leave through the join after the loop.
      if (!ResumeWorkers()) break;
      return PassResult::StartOver;
    }

    if (restartSingle_) {
      StopWorkers();
      JoinWorkers();
      restartSingle_ = false;
      if (fatal_) continue;
      if (!ResumeWorkers()) break;
      // From here on the download is one segment from byte 0; with a known size it covers the
      // whole file, so FetchOnce sends no Range and earlier bytes are overwritten in place.
      resumable = false;
      CreateSegments(1);
      StartWorkers();
      continue;
    }

    // Complete only when every segment reports Complete; a segment left Idle or Paused keeps the
    // monitor waiting.
    int32_t n = SegmentCount();
    bool failed = false;
    bool complete = true;
    for (int32_t i = 0; i < n; ++i) {
      DravoSegmentStatus status = segments[i].status.load();
      if (status == DravoSegmentStatus::Failed) failed = true;
      if (status != DravoSegmentStatus::Complete) complete = false;
    }
    if (failed) {
      DRAVO_LOG("[DravoSegmentManager] Download failed - some segments failed");
      StopWorkers();
      JoinWorkers();
      SaveState();
      Fail("A part of the file failed after " + std::to_string(engine_.maxAttempts) + " attempts");
      return PassResult::Ended;
    }
    if (complete) {
      // No stop is needed: every worker has returned or is returning after marking its segment
      // Complete.
      JoinWorkers();
      DRAVO_LOG("[DravoSegmentManager] All " << n << " segments completed, calling FinalizeDownload");
      FinalizeDownload();
      return PassResult::Ended;
    }
    // The interval is in milliseconds, compared in nanoseconds (5000 ms is 5e9 ns); 0 or less
    // turns periodic saves off.
    if (engine_.stateSaveIntervalMs > 0 && NowNs() - lastSave >= engine_.stateSaveIntervalMs * 1000000LL) {
      SaveState();
      lastSave = NowNs();
    }
  }
  // Reached only after a stop request; the caller (Pause or Cancel) decides what happens to the
  // working files.
  JoinWorkers();
  return PassResult::Ended;
}

// ---- working files ------------------------------------------------------------------------------

bool DravoSegmentManager::OpenTempFile() {
  // Each pass opens the file afresh, since the size may have changed since the last pass.
  if (tempFd >= 0) {
    ::close(tempFd);
    tempFd = -1;
  }
  tempMatchesProbe_ = false;
  const int64_t total = totalSize.load();
  struct stat st {};
  // lstat sees a symbolic link at the path as itself, so a link is refused as not a regular file;
  // the opens below add O_NOFOLLOW.
  bool exists = ::lstat(tempFilePath.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    DRAVO_LOG("[DravoSegmentManager] ❌ Temp path is not a regular file: " << tempFilePath);
    Fail("The temporary path " + tempFilePath + " is not a regular file");
    return false;
  }
  // A missing or empty file is created and, for a known size, stretched with ftruncate to its full
  // length, which allocates no data until written.
  if (!exists || st.st_size == 0) {
    tempFd = ::open(tempFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (tempFd < 0) {
      int err = errno;
      DRAVO_LOG("[DravoSegmentManager] ❌ Cannot create temp file " << tempFilePath << ": " << ErrnoText(err));
      Fail("Cannot create the temporary file " + tempFilePath + ": " + ErrnoText(err));
      return false;
    }
    // Unknown size: the file starts empty and grows as the single segment writes.
    if (total <= 0) return true;
    if (::ftruncate(tempFd, total) != 0) {
      int err = errno;
      DRAVO_LOG("[DravoSegmentManager] ❌ Cannot size temp file " << tempFilePath << ": " << ErrnoText(err));
      Fail("Cannot size the temporary file " + tempFilePath + ": " + ErrnoText(err));
      return false;
    }
    DRAVO_LOG("[DravoSegmentManager] Created new sparse file: " << tempFilePath << " (" << total << " bytes)");
    return true;
  }
  tempFd = ::open(tempFilePath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (tempFd < 0) {
    int err = errno;
    DRAVO_LOG("[DravoSegmentManager] ❌ Cannot open temp file " << tempFilePath << ": " << ErrnoText(err));
    Fail("Cannot open the temporary file " + tempFilePath + ": " + ErrnoText(err));
    return false;
  }
  DRAVO_LOG("[DravoSegmentManager] Opened existing temp file for resume: " << tempFilePath << " ("
                                                                           << st.st_size << " bytes)");
  // Example: an existing file of 1000 bytes with a probed size of 800 is cut to 800, and
  // tempMatchesProbe_ stays false, so saved progress is not trusted.
  const int64_t wanted = total > 0 ? total : 0;
  if (st.st_size != wanted) {
    // Longer (the remote file shrank) or shorter: its old tail must never reach the final file.
    if (::ftruncate(tempFd, wanted) != 0) {
      int err = errno;
      Fail("Cannot size the temporary file " + tempFilePath + ": " + ErrnoText(err));
      return false;
    }
    DRAVO_LOG("[DravoSegmentManager] Temp file resized from " << st.st_size << " to " << wanted << " bytes");
  } else {
    // Only an exact match with a known size lets LoadState use saved progress.
    tempMatchesProbe_ = total > 0;
  }
  return true;
}

void DravoSegmentManager::LoadState() {
  const int64_t total = totalSize.load();
  const std::string statePath = StateFilePath();
  std::string bytes;
  // An unknown size cannot be resumed, so a state file is not even read.
  if (total <= 0 || !DravoStateFile::ReadAll(statePath, bytes)) {
    DRAVO_LOG("[DravoSegmentManager] No saved state found, starting fresh");
    return;
  }
  DravoSavedState saved;
  // A short state file is left in place and ignored; one that does not fit the probed size is
  // deleted.
  switch (DravoStateFile::Decode(bytes, total, saved)) {
    case DravoStateFile::Verdict::ShortHeader:
    case DravoStateFile::Verdict::ShortRecords:
      return;
    case DravoStateFile::Verdict::Mismatch:
      DRAVO_LOG("[DravoSegmentManager] State mismatch, starting fresh");
      ::unlink(statePath.c_str());
      return;
    case DravoStateFile::Verdict::Valid:
      break;
  }
  if (!tempMatchesProbe_) {
    // Progress recorded for bytes that are not in this temporary file would leave holes of zeros.
    DRAVO_LOG("[DravoSegmentManager] State has no matching temp file, starting fresh");
    ::unlink(statePath.c_str());
    return;
  }
  if (saved.hasTrailer) {
    // The bytes in the temporary file must be of the file the server has now, never a mix.
    std::string change;
    // The original URL is compared rather than the final one, since redirects may lead to a
    // different URL on each probe.
    if (saved.url != originalUrl_) {
      change = "it was started from another URL";
    } else {
      change = ValidatorChange(Validators{saved.etag, saved.lastModified}, validators_);
    }
    if (!change.empty()) {
      DRAVO_LOG("[DravoSegmentManager] ⚠️ Saved state does not fit the file on the server ("
                << change << "), starting over from byte 0");
      // DiscardWorkingFiles leaves the table empty, so RunPass builds a fresh one; if it fails it
      // calls Fail, which RunPass sees as running being false.
      DiscardWorkingFiles();
      return;
    }
  }
  segmentCount_ = 0;
  int64_t now = NowNs();
  int64_t already = 0;
  for (size_t i = 0; i < saved.segments.size(); ++i) {
    const DravoSavedSegment& r = saved.segments[i];
    DravoSegment& s = segments[i];
    s.index = r.index;
    s.start = r.start;
    s.end = r.end;
    s.current = r.current;
    s.status = DravoSegmentStatus::Idle;
    s.speed = 0;
    s.avgSpeed = 0.0;
    std::fill(std::begin(s.samples), std::end(s.samples), 0);
    s.ringIndex = 0;
    s.sampleCount = 0;
    s.bytesSinceSample = 0;
    s.lastSampleNs = now;
    // Example: a record 0-99 at current 40 adds 40 bytes to the restored total.
    already += r.current - r.start;
  }
  segmentCount_ = static_cast<int32_t>(saved.segments.size());
  DRAVO_LOG("[DravoSegmentManager] ✅ State restored: " << saved.segments.size() << " segments, " << already
                                                         << " bytes already downloaded");
}

DravoSegmentManager::SaveResult DravoSegmentManager::SaveState(std::string* why) {
  // After a cancel or a finished download nothing is saved.
  if (!keepState.load()) return SaveResult::Skipped;
  if (int err = writeError_.load()) {
    // The file could not take every byte: the last state written before that stays the good one.
    if (why) *why = ErrnoText(err);
    return SaveResult::Failed;
  }
  const int64_t total = totalSize.load();
  const int32_t n = SegmentCount();
  if (total <= 0 || n == 0) return SaveResult::Skipped;  // nothing that a later run could use
  struct stat st {};
  // Never without its file.
  if (::lstat(tempFilePath.c_str(), &st) != 0 || st.st_size != total) return SaveResult::Skipped;

  DravoSavedState state;
  state.totalSize = total;
  state.hasTrailer = true;
  state.url = originalUrl_;
  state.etag = validators_.etag;
  state.lastModified = validators_.lastModified;
  // Each atomic is loaded once, while workers may still be running, so the table is a snapshot;
  // `check` is the same table in the form IsConsistentLayout takes.
  std::vector<DravoSegmentProgress> check;
  for (int32_t i = 0; i < n; ++i) {
    const DravoSegment& s = segments[i];
    DravoSavedSegment r{s.start.load(), s.end.load(), s.current.load(), s.index.load()};
    state.segments.push_back(r);
    check.push_back({r.start, r.end, r.current});
  }
  if (!IsConsistentLayout(total, check)) {
    DRAVO_LOG("[DravoSegmentManager] ❌ Failed to save state: segment table does not fit the file");
    if (why) *why = "Could not save the resume state: its segment table does not fit the file";
    return SaveResult::Failed;
  }
  // The bytes that the state counts as written must be on the disk before the state says so.
  if (tempFd >= 0 && ::fdatasync(tempFd) != 0) {
    const int err = errno;
    DRAVO_LOG("[DravoSegmentManager] ❌ Failed to save state: " << ErrnoText(err));
    // A failed flush may have lost written bytes, and the next flush would not say so again.
    NoteWriteError(err);
    ReportFatal(ErrnoText(err));
    if (why) *why = ErrnoText(err);
    return SaveResult::Failed;
  }
  std::string error;
  // The encoded state replaces the old one through WriteAtomically; on failure the previous state
  // file is what remains.
  if (!DravoStateFile::WriteAtomically(StateFilePath(), DravoStateFile::Encode(state), error)) {
    DRAVO_LOG("[DravoSegmentManager] ❌ Failed to save state: " << error);
    if (why) *why = "Could not save the resume state: " + error;
    return SaveResult::Failed;
  }
  return SaveResult::Saved;
}

bool DravoSegmentManager::DiscardWorkingFiles() {
  // The table is dropped and the state deleted before the file is emptied, so no state ever
  // describes the emptied file.
  segmentCount_ = 0;
  DeleteStateFile(true);
  const int64_t total = totalSize.load();
  // Truncating to 0 drops every old byte; resizing to the total then gives a sparse file of zeros
  // of the right length.
  if (tempFd >= 0 && (::ftruncate(tempFd, 0) != 0 || (total > 0 && ::ftruncate(tempFd, total) != 0))) {
    const int err = errno;
    DRAVO_LOG("[DravoSegmentManager] ❌ Cannot empty temp file " << tempFilePath << ": " << ErrnoText(err));
    Fail(ErrnoText(err));
    return false;
  }
  return true;
}

void DravoSegmentManager::DeleteStateFile(bool logged) {
  const std::string statePath = StateFilePath();
  ::unlink((statePath + ".tmp").c_str());
  if (::unlink(statePath.c_str()) == 0) {
    if (logged) DRAVO_LOG("[DravoSegmentManager] ✅ State file deleted: " << statePath);
  } else if (errno != ENOENT && logged) {
    DRAVO_LOG("[DravoSegmentManager] ⚠️ Could not delete state file: " << statePath << " (errno=" << errno << ")");
  }
}

void DravoSegmentManager::FinalizeDownload() {
  DRAVO_LOG("[DravoSegmentManager] Download complete, finalizing...");
  const std::string finalPath = FinalFilePath();
  if (tempFd >= 0) {
    // Unknown size: the single segment's current is the number of bytes written, which becomes the
    // file's length.
    if (totalSize.load() <= 0) {
      // Without a known size the file ends where the data ends.
      int64_t written = SegmentCount() > 0 ? segments[0].current.load() : 0;
      ::ftruncate(tempFd, written);
    }
    // Flushed before the move, so the final file's data is durable when it appears; a failure here
    // is recorded like a write error.
    if (::fsync(tempFd) != 0) {
      int err = errno;
      DRAVO_LOG("[DravoSegmentManager] ❌ Failed to flush temp file: " << ErrnoText(err));
      NoteWriteError(err);
      ::close(tempFd);
      tempFd = -1;
      Fail(ErrnoText(err));
      return;
    }
    ::close(tempFd);
    tempFd = -1;
  }
  DRAVO_LOG("[DravoSegmentManager] Moving from: " << tempFilePath);
  DRAVO_LOG("[DravoSegmentManager] Moving to: " << finalPath);
  struct stat st {};
  // The size read here is what CopyToFinal must reproduce.
  if (::stat(tempFilePath.c_str(), &st) != 0) {
    DRAVO_LOG("[DravoSegmentManager] ❌ Temp file not found: " << tempFilePath);
    Fail("The temporary file " + tempFilePath + " has disappeared");
    return;
  }
  const int64_t size = st.st_size;
  DRAVO_LOG("[DravoSegmentManager] Temp file size: " << size << " bytes");

  // renameFunction_, when set, is called instead of ::rename.
  int rc = renameFunction_ ? renameFunction_(tempFilePath.c_str(), finalPath.c_str())
                           : ::rename(tempFilePath.c_str(), finalPath.c_str());
  // keepState false so a later Pause saves no state for the finished download.
  if (rc == 0) {
    DRAVO_LOG("[DravoSegmentManager] ✅ File moved successfully to: " << finalPath);
    DeleteStateFile(true);
    keepState = false;
    running = false;  // before the state: whoever sees the end sees a stopped run
    SetState(DravoDownloadState::Finished);
    return;
  }
  // rename fails, for instance, when the temporary folder is on another file system than the save
  // path.
  DRAVO_LOG("[DravoSegmentManager] Rename failed (errno=" << errno << "), using copy+delete...");
  std::string why;
  if (CopyToFinal(finalPath, size, why)) {
    DRAVO_LOG("[DravoSegmentManager] ✅ File copied successfully (" << size << " bytes)");
    if (::unlink(tempFilePath.c_str()) == 0) {
      DRAVO_LOG("[DravoSegmentManager] ✅ Temp file deleted: " << tempFilePath);
    } else {
      DRAVO_LOG("[DravoSegmentManager] ⚠️ Failed to delete temp file: " << ErrnoText(errno));
    }
    DeleteStateFile(true);
    keepState = false;
    running = false;  // before the state: whoever sees the end sees a stopped run
    SetState(DravoDownloadState::Finished);
    return;
  }
  // A pause during the copy: CopyToFinal has removed the partial final file, and Pause sets the
  // outcome.
  if (stopRequested) {
    running = false;  // paused during the copy: both working files stay for the next run
    return;
  }
  // Every byte is in the temporary file: with its state kept, a later run only has to move it.
  SaveState();
  Fail("Could not move the file into place: " + why);
}

bool DravoSegmentManager::CopyToFinal(const std::string& finalPath, int64_t size, std::string& why) {
  int src = ::open(tempFilePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) {
    why = ErrnoText(errno);
    DRAVO_LOG("[DravoSegmentManager] ❌ Failed to open source file: " << why);
    return false;
  }
  struct stat existing {};
  // An existing non-directory at the final path is removed, since O_EXCL below refuses an existing
  // file; a directory stays and makes that open fail.
  if (::lstat(finalPath.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode) &&
      ::unlink(finalPath.c_str()) == 0) {
    DRAVO_LOG("[DravoSegmentManager] Removed existing file: " << finalPath);
  }
  // O_EXCL with O_NOFOLLOW creates a new file and never writes through a link placed at the path.
  int dst = ::open(finalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (dst < 0) {
    why = "cannot create " + finalPath + ": " + ErrnoText(errno);
    DRAVO_LOG("[DravoSegmentManager] ❌ Failed to create destination file: " << ErrnoText(errno));
    ::close(src);
    return false;
  }
  std::vector<char> buffer(kCopyBlockBytes);
  int64_t copied = 0;
  bool ok = true;
  bool interrupted = false;
  for (;;) {
    // The stop request is checked before each 1 MiB block, so a pause interrupts the copy within
    // one block.
    if (stopRequested) {
      interrupted = true;
      break;
    }
    ssize_t n = ::read(src, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "read failed: " + ErrnoText(errno);
      DRAVO_LOG("[DravoSegmentManager] ❌ Read failed: " << ErrnoText(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::write(dst, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns 0 bytes is reported as ENOSPC.
        why = "write failed: " + ErrnoText(w < 0 ? errno : ENOSPC);
        DRAVO_LOG("[DravoSegmentManager] ❌ Write failed: " << ErrnoText(w < 0 ? errno : ENOSPC));
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
    copied += n;
  }
  // fsync only when the copy ran to the end of the source.
  if (ok && !interrupted && ::fsync(dst) != 0) {
    why = "flush failed: " + ErrnoText(errno);
    ok = false;
  }
  struct stat written {};
  // -1 when fstat fails, so the size check below cannot pass.
  if (::fstat(dst, &written) != 0) written.st_size = -1;
  if (::close(dst) != 0 && ok && !interrupted) {
    why = "close failed: " + ErrnoText(errno);
    ok = false;
  }
  ::close(src);
  // Succeeds only when the bytes read, the size recorded before the move and the size of the
  // written file are all equal.
  if (ok && !interrupted && copied == size && written.st_size == size) return true;
  if (interrupted) {
    why = "interrupted";
  } else {
    DRAVO_LOG("[DravoSegmentManager] ❌ Copy verification failed (copied: " << copied << ", expected: " << size
                                                                          << ")");
    if (why.empty()) why = "copied " + std::to_string(copied) + " of " + std::to_string(size) + " bytes";
  }
  ::unlink(finalPath.c_str());
  return false;
}

// ---- workers ------------------------------------------------------------------------------------

void DravoSegmentManager::DownloadSegment(int32_t index) {
  DravoSegment& s = segments[index];
  // A segment restored complete from a state file makes no connection; only with a known size,
  // since an open-ended segment reads as complete at byte 0.
  if (totalSize.load() > 0 && s.IsComplete()) {
    s.status = DravoSegmentStatus::Complete;
    DRAVO_LOG("[DravoSegmentManager] Segment " << index << " already complete, skipping");
    WakeMonitor();
    return;
  }
  s.status = DravoSegmentStatus::Connecting;
  std::unique_ptr<uint8_t[]> buffer;
  int32_t attempts = 0;
  FetchResult result = FetchResult::Stopped;
  // Retries until Done, Stopped or maxAttempts failed attempts: with maxAttempts 3, the third
  // failure makes attempts 3 and ends the loop.
  while (running && !paused && !workerCancel_) {
    if (attempts > 0) {
      DRAVO_LOG("[DravoSegmentManager] 🔄 Retrying segment " << index << " (Attempt " << (attempts + 1) << "/"
                                                             << engine_.maxAttempts << ")");
      // The pause between attempts ends early on a stop, and then the worker gives up.
      if (!WaitRetryPause()) break;
    }
    result = FetchOnce(index, buffer);
    if (result == FetchResult::Done) {
      s.status = DravoSegmentStatus::Complete;
      break;
    }
    // Stopped means a pause, cancel, fatal error or restart request: asking again would not help.
    if (result == FetchResult::Stopped) break;
    s.status = DravoSegmentStatus::Connecting;
    if (++attempts >= engine_.maxAttempts) break;
  }
  if (s.status == DravoSegmentStatus::Complete) {
    WakeMonitor();
    return;
  }
  // The segment is marked Failed only when its attempts ran out in a live run; the monitor then
  // fails the whole download.
  if (result == FetchResult::Failed && attempts >= engine_.maxAttempts && !paused && running) {
    s.status = DravoSegmentStatus::Failed;
    DRAVO_LOG("[DravoSegmentManager] ❌ Segment " << index << " failed after " << engine_.maxAttempts
                                                  << " retries.");
  } else if (s.status == DravoSegmentStatus::Downloading) {
    // A worker stopped mid-transfer leaves its segment Paused or Idle, never Complete, so the
    // monitor keeps waiting.
    s.status = paused ? DravoSegmentStatus::Paused : DravoSegmentStatus::Idle;
  }
  WakeMonitor();
}

// One connection and one request for the segment's remaining bytes. Done when the range's last
// byte is written, or the body ended with an unknown size; Failed for an error worth another
// attempt; Stopped when another attempt cannot help or a stop or restart was asked for.
DravoSegmentManager::FetchResult DravoSegmentManager::FetchOnce(int32_t index, std::unique_ptr<uint8_t[]>& buffer) {
  DravoSegment& s = segments[index];
  const int64_t total = totalSize.load();
  DravoEngineSocket exchange;
  exchange.SetTimeout(timeoutMs);
  exchange.SetStopSignal(&workerCancel_);
  exchange.SetHeaderRetries(engine_.headerZeroReadRetries, engine_.headerZeroReadPauseMs);
  if (!exchange.Connect(config.url)) {
    if (workerCancel_) return FetchResult::Stopped;
    DRAVO_LOG("[DravoSegmentManager] ❌ Socket Connect failed for segment " << index);
    return FetchResult::Failed;
  }
  exchange.EnableKeepAlive();

  // current is read at the start of each attempt, so a retry continues from the last byte written.
  const int64_t current = s.current.load();
  const int64_t end = s.end.load();
  // A request for the whole file needs no range, which also suits servers without byte ranges.
  const bool wholeFile = current == 0 && (total <= 0 || end >= total - 1);
  const int64_t rangeStart = wholeFile ? -1 : current;
  const int64_t rangeEnd = total > 0 ? end : -1;
  // If-Range: a server whose file changed answers with the whole new file instead of a part of it.
  if (!exchange.SendRequest(config, rangeStart, rangeEnd, rangeStart >= 0 ? IfRangeValue() : std::string())) {
    if (workerCancel_) return FetchResult::Stopped;
    if (exchange.FramingError()) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Segment " << index << ": " << exchange.LastError());
      ReportFatal(exchange.LastError());
      return FetchResult::Stopped;
    }
    int32_t status = exchange.GetStatusCode();
    // 408 and 429 are answers worth retrying; every other 4xx ends the download.
    if (status >= 400 && status <= 499 && status != 408 && status != 429) {
      // A missing or forbidden file does not come back by asking again.
      DRAVO_LOG("[DravoSegmentManager] ❌ Segment " << index << " refused with status " << status);
      ReportFatal("HTTP " + std::to_string(status));
      return FetchResult::Stopped;
    }
    DRAVO_LOG("[DravoSegmentManager] ❌ SendRequest failed for segment " << index);
    return FetchResult::Failed;
  }

  const int32_t status = exchange.GetStatusCode();
  // A changed file restarts the download from byte 0 on a new probe.
  if (std::string change = AnswerChange(exchange, status, total); !change.empty()) {
    RequestStartOver(index, change);
    return FetchResult::Stopped;
  }
  // Where the body's first byte belongs: exactly `current`, or the answer is not used.
  bool placed = false;
  if (status == 206) {
    auto range = ParseContentRange(exchange.GetHeader("content-range"));
    if (range && range->start == current) {
      placed = true;
    } else if (!range && rangeStart < 0) {
      placed = true;  // no range was asked for: the body is the file from its first byte
    }
  } else if (current == 0 && (rangeStart < 0 || SegmentCount() == 1)) {
    placed = true;
  }
  if (!placed) {
    // A single segment asking from byte 0 gains nothing from a restart; the answer counts as a
    // failed attempt.
    if (SegmentCount() == 1 && current == 0) {
      DRAVO_LOG("[DravoSegmentManager] ❌ Segment " << index << ": unusable answer (status " << status << ")");
      return FetchResult::Failed;
    }
    RequestSingleSegment(index, status == 206 ? "a range it did not ask for"
                                              : "status " + std::to_string(status) + " to a range request");
    return FetchResult::Stopped;
  }

  s.status = DravoSegmentStatus::Downloading;
  // Receives land back to back in a batch buffer, written at its offset with one positioned write
  // as soon as the file is free; while another worker writes, this one goes on receiving until the
  // batch is full (or has waited long enough), so the workers never queue up behind each other.
  const size_t batchBytes = std::max<size_t>(static_cast<size_t>(bufferSize), kWriteBatchBytes);
  // The buffer outlives the attempt through the caller's unique_ptr, so retries reuse it.
  if (!buffer) buffer.reset(new uint8_t[batchBytes]);
  int64_t batchAt = s.current.load(std::memory_order_relaxed);  // file offset of buffer[0]
  size_t filled = 0;
  int64_t lastWriteNs = NowNs();
  int64_t writebackFrom = batchAt;  // start of the bytes written but not yet handed to write-back
  int writeError = 0;
  // Returns false on a write error; `mustWrite` false: only when the file is free right now.
  auto writeBatch = [&](bool mustWrite = true) {
    if (filled == 0) return true;
    std::unique_lock<std::mutex> lock(writeMutex_, std::defer_lock);
    if (mustWrite) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return true;
    }
    if (!WriteAt(buffer.get(), filled, batchAt, writeError)) {
      lock.unlock();
      ReportWriteError(index, writeError);
      return false;
    }
    lock.unlock();
    batchAt += static_cast<int64_t>(filled);
    s.current.store(batchAt, std::memory_order_relaxed);
    s.bytesSinceSample += static_cast<int64_t>(filled);
    filled = 0;
    lastWriteNs = NowNs();
    TakeSpeedSample(s);
    // Every 8 MiB written is handed to write-back.
    if (batchAt - writebackFrom >= kWritebackStepBytes) {
      StartWriteback(writebackFrom, batchAt - writebackFrom);
      writebackFrom = batchAt;
    }
    return true;
  };
  for (;;) {
    if (!running || paused || workerCancel_) {
      writeBatch();  // what arrived is right where it belongs: keep it
      return FetchResult::Stopped;
    }
    const int64_t at = batchAt + static_cast<int64_t>(filled);
    // One receive takes at most bufferSize and what is left in the batch.
    size_t want = std::min(static_cast<size_t>(bufferSize), batchBytes - filled);
    if (total > 0) {
      // Never read (and so never write) past the segment's last byte.
      int64_t left = end - at + 1;
      if (left <= 0) return writeBatch() ? FetchResult::Done : FetchResult::Stopped;
      want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(want)));
    }
    int64_t n = exchange.Recv(buffer.get() + filled, want);
    if (n < 0) {
      // Bytes received before the error are written first, so the retry starts after them.
      if (!writeBatch() || workerCancel_) return FetchResult::Stopped;
      DRAVO_LOG("[DravoSegmentManager] ❌ Read error for segment " << index);
      return FetchResult::Failed;
    }
    if (n == 0) {
      if (!writeBatch()) return FetchResult::Stopped;
      // With an unknown size, the end of the body is the end of the file; with a known size an
      // early end is a failed attempt.
      if (total <= 0 || s.IsComplete()) return FetchResult::Done;
      DRAVO_LOG("[DravoSegmentManager] ⚠️ Unexpected EOF for segment " << index << " at " << batchAt << "/" << end);
      return FetchResult::Failed;
    }
    filled += static_cast<size_t>(n);
    // Since want was clipped to the range, at + n > end means its last byte arrived.
    const bool segmentDone = total > 0 && at + n > end;
    const bool mustWrite = filled == batchBytes || segmentDone || NowNs() - lastWriteNs >= kWriteBatchMaxAgeNs;
    // A batch of bufferSize or more is offered to the file whenever it is free, and written even
    // if the lock is busy once it must be.
    if (mustWrite || filled >= static_cast<size_t>(bufferSize)) {
      if (!writeBatch(mustWrite)) return FetchResult::Stopped;
    }
    if (segmentDone) return FetchResult::Done;
  }
}

// Returns why the answer describes another file than the probe did, or empty. Validators are
// compared first; with a known size, the size from Content-Range (206) or from Content-Length (any
// other status) is compared next.
std::string DravoSegmentManager::AnswerChange(const DravoEngineSocket& exchange, int32_t status,
                                              int64_t total) const {
  // Validators the answer leaves out prove nothing either way; only ones that differ count.
  Validators answer{StrongETag(exchange.GetHeader("etag")), exchange.GetHeader("last-modified")};
  // Missing validators are filled from the known ones, so only a validator that differs counts as
  // a change.
  if (!validators_.etag.empty() && answer.etag.empty()) answer.etag = validators_.etag;
  if (validators_.etag.empty() && answer.lastModified.empty()) answer.lastModified = validators_.lastModified;
  std::string change = ValidatorChange(validators_, answer);
  // With an unknown size there is nothing to compare a size with.
  if (!change.empty() || total <= 0) return change;
  if (status == 206) {
    auto range = ParseContentRange(exchange.GetHeader("content-range"));
    // Example: total 5000 and Content-Range "bytes 0-99/6000" give "its size 5000 is now 6000".
    if (range && range->total >= 0 && range->total != total) {
      return "its size " + std::to_string(total) + " is now " + std::to_string(range->total);
    }
  } else if (exchange.HasContentLength() && exchange.GetContentLength() != total) {
    // A whole file (asked for, or sent instead of a part) of another size.
    return "its size " + std::to_string(total) + " is now " + std::to_string(exchange.GetContentLength());
  }
  return "";
}

// Loops over short writes at advancing offsets and retries on EINTR; a write of 0 bytes is
// reported as ENOSPC. pwrite uses no shared file offset.
bool DravoSegmentManager::WriteAt(const uint8_t* data, size_t size, int64_t offset, int& error) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(tempFd, data + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void DravoSegmentManager::StartWriteback(int64_t offset, int64_t length) {
  // Only starts the writing and does not wait for it: the flush before the final move still waits
  // for every byte and reports every write error (waiting here would consume such an error).
  // A file system without this call simply leaves everything to that flush.
  ::sync_file_range(tempFd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

// Takes a sample only after speedSampleMs: 2000000 bytes in 500 ms give 4000000 bytes per second.
// The first sampleCount slots are exactly the filled ones, as the ring fills from slot 0, and
// their mean becomes speed and avgSpeed.
void DravoSegmentManager::TakeSpeedSample(DravoSegment& s) {
  const int64_t now = NowNs();
  const int64_t elapsedNs = now - s.lastSampleNs;
  if (elapsedNs < static_cast<int64_t>(engine_.speedSampleMs) * 1000000LL) return;
  // At least 1 ms, so the division never divides by zero.
  const int64_t elapsedMs = std::max<int64_t>(1, elapsedNs / 1000000);
  s.samples[s.ringIndex] = s.bytesSinceSample * 1000 / elapsedMs;
  s.ringIndex = (s.ringIndex + 1) % DravoSegment::kSampleSlots;
  if (s.sampleCount < DravoSegment::kSampleSlots) ++s.sampleCount;
  int64_t sum = 0;
  for (int32_t i = 0; i < s.sampleCount; ++i) sum += s.samples[i];
  const double mean = static_cast<double>(sum) / s.sampleCount;
  s.avgSpeed.store(mean, std::memory_order_relaxed);
  s.speed.store(static_cast<int64_t>(mean), std::memory_order_relaxed);
  s.bytesSinceSample = 0;
  s.lastSampleNs = now;
}

// Waits retryPauseMs, less if the cancel signal is raised; false when it is.
bool DravoSegmentManager::WaitRetryPause() {
  std::unique_lock<std::mutex> lock(flagMutex_);
  stopCv_.wait_for(lock, std::chrono::milliseconds(engine_.retryPauseMs), [this] { return workerCancel_.IsRaised(); });
  return !workerCancel_.IsRaised();
}

}  // namespace dravo
