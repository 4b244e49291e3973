#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/DravoDownloadConfig.h"
#include "engine/DravoDownloadStats.h"
#include "engine/DravoEngineConfig.h"
#include "engine/DravoSegment.h"
#include "engine/DravoStopSignal.h"

namespace dravo {

class DravoEngineSocket;

// Runs one download from start to finish: probes the URL (following redirects), chooses the
// connections by size, opens the sparse temporary file and the saved resume state, splits the file
// into byte ranges fetched by one worker thread each, and moves the finished file into place.
// The public operations are called from one thread; they return promptly (Pause and Cancel wait
// only for the workers to notice, which their stop signal wakes them for).
class DravoSegmentManager {
 public:
  static constexpr int kMaxSegments = 32;
  // Times one run starts over because the file changed on the server before it gives up.
  static constexpr int kMaxChangeRestarts = 3;

  explicit DravoSegmentManager(const DravoDownloadConfig& config, const DravoEngineConfig& engine = {});
  ~DravoSegmentManager();  // Pause, then closes the temporary file
  DravoSegmentManager(const DravoSegmentManager&) = delete;
  DravoSegmentManager& operator=(const DravoSegmentManager&) = delete;

  void Start();   // begins a run unless one is active; returns at once
  void Pause();   // stops the run, waits for its threads, writes the resume state
  void Resume();  // Start when no run is active
  void Cancel();  // stops the run, waits for its threads, deletes both working files
  DravoDownloadStats GetStats() const;
  // Blocks up to `timeoutMs` until the run has finished or failed; true when it has.
  bool WaitForEnd(int timeoutMs) const;

  const std::string& TempFilePath() const { return tempFilePath; }
  std::string StateFilePath() const { return tempFilePath + ".DravolinState"; }  // + ".tmp" while written
  std::string FinalFilePath() const;

  // Test seam: the rename used by the final move (returns 0 or -1 with errno set, like rename(2)).
  using RenameFunction = std::function<int(const char* from, const char* to)>;
  void SetRenameFunctionForTesting(RenameFunction rename) { renameFunction_ = std::move(rename); }

 private:
  enum class FetchResult { Done, Failed, Stopped };
  enum class PassResult { Ended, StartOver };
  enum class SaveResult { Saved, Skipped, Failed };

  // What tells one version of the remote file from another: its strong ETag, else Last-Modified.
  struct Validators {
    std::string etag;          // strong only: a weak tag is never sent in If-Range
    std::string lastModified;
  };
  // Empty when `now` may be the file that `then` describes; otherwise what changed, in words.
  static std::string ValidatorChange(const Validators& then, const Validators& now);
  std::string IfRangeValue() const;

  // Control sequence (one joinable thread per run).
  void Run();
  PassResult RunPass();
  bool Probe();
  void ApplyAdaptiveSettings();
  void CreateSegments(int32_t count);
  PassResult Monitor();
  // Working files.
  bool OpenTempFile();
  void LoadState();
  SaveResult SaveState(std::string* why = nullptr);
  bool DiscardWorkingFiles();  // the bytes belong to another file: empty the temporary file, drop the state
  void FinalizeDownload();
  bool CopyToFinal(const std::string& finalPath, int64_t size, std::string& why);
  void DeleteStateFile(bool logged);
  // Workers.
  void DownloadSegment(int32_t index);
  FetchResult FetchOnce(int32_t index, std::unique_ptr<uint8_t[]>& buffer);
  // Empty when the answer may belong to the file the probe found; otherwise what changed.
  std::string AnswerChange(const DravoEngineSocket& exchange, int32_t status, int64_t total) const;
  bool WriteAt(const uint8_t* data, size_t size, int64_t offset, int& error);
  void ReportWriteError(int32_t index, int error);
  void NoteWriteError(int error);
  void StartWriteback(int64_t offset, int64_t length);
  void TakeSpeedSample(DravoSegment& s);
  bool WaitRetryPause();
  // Coordination.
  void StartWorkers();
  void JoinWorkers();
  void StopWorkers();  // the current workers end; the run goes on
  bool ResumeWorkers();  // false when a pause or cancel came meanwhile
  void SignalStop();     // pause or cancel: everything ends
  void WakeMonitor();
  void ReportFatal(const std::string& reason);
  void RequestSingleSegment(int32_t index, const std::string& why);
  void RequestStartOver(int32_t index, const std::string& why);
  void Fail(const std::string& reason);
  void SetState(DravoDownloadState state);
  bool AllComplete() const;
  int32_t SegmentCount() const { return segmentCount_.load(); }

  DravoDownloadConfig config;
  const std::string originalUrl_;  // as given, before any redirect: the resume state is tied to it
  const DravoEngineConfig engine_;
  std::atomic<bool> running{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> keepState{true};
  std::atomic<int64_t> totalSize{0};
  bool resumable = false;
  int32_t bufferSize = 16384;
  int32_t timeoutMs = 60000;
  std::array<DravoSegment, kMaxSegments> segments;  // never reallocated: readers may look any time
  std::atomic<int32_t> segmentCount_{0};
  std::vector<std::thread> workers;  // owned by the control thread
  int tempFd = -1;
  std::string tempFilePath;
  // One writer at a time: the file system serialises writes to one file anyway, and workers that
  // meet in the kernel's inode lock spin there and burn CPU. A worker that finds the file busy goes
  // on receiving instead of waiting.
  std::mutex writeMutex_;

  std::thread controlThread_;
  bool emptyFile_ = false;         // the probe found a 2xx with Content-Length 0
  bool tempMatchesProbe_ = false;  // the temporary file existed before this run, at the probed size
  std::string probeFailure_;

  // The workers' (and the probe's) stop signal: raised by a pause, a cancel or a release, and by
  // the control thread when it stops the workers of a run that goes on differently; it wakes every
  // wait of their sockets.
  DravoStopSignal workerCancel_;
  std::mutex flagMutex_;
  std::condition_variable stopCv_;  // retry pauses wait on it
  std::mutex wakeMutex_;
  std::condition_variable wakeCv_;  // the monitor waits on it
  bool wakeFlag_ = false;

  std::atomic<bool> fatal_{false};           // a worker met an error that retrying cannot mend
  std::string fatalReason_;                  // guarded by stateMutex_
  std::atomic<bool> restartSingle_{false};   // ranges are not honoured: go on as one segment from 0
  std::atomic<bool> startOver_{false};       // the file changed on the server: probe again, from byte 0
  int32_t startOvers_ = 0;                   // within the current Start
  // errno of the first failed write into the temporary file (0: none). From then on no resume state
  // is written: the last one saved stays the last good one.
  std::atomic<int> writeError_{0};
  Validators validators_;  // of the current run's probe (written by the control thread before workers run)

  mutable std::mutex stateMutex_;
  mutable std::condition_variable stateChanged_;  // every change of state_
  DravoDownloadState state_ = DravoDownloadState::Idle;
  std::string failureReason_;

  RenameFunction renameFunction_;
};

}  // namespace dravo
