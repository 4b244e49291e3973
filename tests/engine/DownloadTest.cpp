// Whole downloads through the bridge against the loopback test server: every byte right in every
// server mode, resume across pauses and processes, working-file rules, the final move, failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "DownloadFixture.h"
#include "LogCapture.h"
#include "LoopbackPeer.h"
#include "TempHome.h"
#include "TestServer.h"
#include "engine/DravoDownloadManagerBridge.h"
#include "engine/DravoHttp.h"
#include "engine/DravoSegmentManager.h"
#include "engine/DravoSegmentLayout.h"
#include "engine/DravoStateFile.h"

namespace dravo {
namespace {

using enginetest::BuildTreePath;
using enginetest::ChildProcess;
using enginetest::LogCapture;
using enginetest::LoopbackPeer;
using enginetest::ReadWholeFile;

TEST_F(DownloadTest, EveryByteRightInEveryServerMode) {
  testsupport::TrustTestCaForOpenSsl();
  testsupport::TestServer plain, other, tls(testsupport::TestServer::Options{true});
  ASSERT_TRUE(plain.Start() && other.Start() && tls.Start());
  const struct {
    const char* name;
    std::string query;
    testsupport::TestServer* server;
  } modes[] = {
      {"ranges", "", &plain},
      {"ignore", "&ranges=ignore", &plain},
      {"none", "&ranges=none", &plain},
      {"nolength", "&length=none", &plain},
      {"chunked", "&chunked=1", &plain},
      {"cut", "&closeAfter=CUT&closeTimes=3", &plain},
      {"relative", "&redirect=3&kind=relative", &plain},
      {"absolute", "&redirect=2&kind=absolute", &plain},
      {"port", "&redirect=2&kind=port&port=" + std::to_string(other.Port()), &plain},
      {"tls", "", &tls},
      {"tlsredirect", "&redirect=2&kind=scheme&closeAfter=CUT&closeTimes=2", &tls},
  };
  int caseNumber = 0;
  for (const auto& mode : modes) {
    for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{10}, 4 * kMiB}) {
      const uint64_t seed = 100 + static_cast<uint64_t>(caseNumber);
      std::string query = "size=" + std::to_string(size) + "&seed=" + std::to_string(seed) + mode.query;
      size_t cut = query.find("CUT");
      if (cut != std::string::npos) query.replace(cut, 3, std::to_string(std::max<int64_t>(1, size / 3)));
      const std::string name = std::string(mode.name) + "-" + std::to_string(size) + ".bin";
      SCOPED_TRACE(name + " " + query);
      auto bridge = Bridge(mode.server->Url("/m" + std::to_string(caseNumber++) + "/f.bin?" + query), name);
      bridge->start();
      DravoDownloadStats stats = RunToEnd(*bridge);
      ASSERT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
      EXPECT_FALSE(stats.isRunning);
      EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/" + name), testsupport::BodySha256Hex(seed, size));
      EXPECT_FALSE(Exists(bridge->tempFilePath()));
      EXPECT_FALSE(Exists(bridge->stateFilePath()));
    }
  }
}

TEST_F(DownloadTest, SixtyFourMebibytesOverFourRanges) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  auto bridge = Bridge(server.Url("/big.bin?size=67108864&seed=64"), "big.bin");
  bridge->start();
  DravoDownloadStats stats = RunToEnd(*bridge);
  ASSERT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
  EXPECT_EQ(stats.downloadedBytes, 64 * kMiB);
  EXPECT_EQ(stats.totalBytes, 64 * kMiB);
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/big.bin"), testsupport::BodySha256Hex(64, 64 * kMiB));
  std::set<int64_t> starts;
  for (const auto& r : server.RequestsFor("/big.bin")) {
    if (r.hasRange) starts.insert(r.rangeStart);
  }
  EXPECT_EQ(starts, (std::set<int64_t>{0, 16 * kMiB, 32 * kMiB, 48 * kMiB}));
}

TEST_F(DownloadTest, SplitsOnlyWhereByteRangesAreHonoured) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  // Without ranges, or without a size, one worker fetches the whole body once: no Range at all.
  for (const char* mode : {"ranges=none", "length=none", "chunked=1"}) {
    SCOPED_TRACE(mode);
    const std::string path = std::string("/single-") + mode;
    auto bridge = Bridge(server.Url(path + "?size=4194304&seed=9&" + mode), "single.bin");
    bridge->start();
    ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
    EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/single.bin"), testsupport::BodySha256Hex(9, 4 * kMiB));
    auto requests = server.RequestsFor(path);
    ASSERT_EQ(requests.size(), 2u);  // the probe and one worker
    for (const auto& r : requests) EXPECT_FALSE(r.hasRange);
  }

  // A server that announces ranges but answers them with 200: the run goes on as one segment.
  LogCapture log;
  auto bridge = Bridge(server.Url("/ignored.bin?size=4194304&seed=8&ranges=ignore"), "ignored.bin");
  bridge->start();
  ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/ignored.bin"), testsupport::BodySha256Hex(8, 4 * kMiB));
  EXPECT_TRUE(log.Contains("the download goes on as one segment from byte 0"));
  // Besides the probe, one request without a range fetched the whole file (the server may log a
  // stopped worker's ranged request after it).
  auto requests = server.RequestsFor("/ignored.bin");
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return !r.hasRange && r.status == 200; }),
            2);
}

TEST_F(DownloadTest, WorkerContinuesItsSegmentAfterAConnectionCut) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  LogCapture log;
  // The probe and the first three workers' answers are cut after 100000 bytes.
  auto bridge = Bridge(server.Url("/cut.bin?size=4194304&seed=4&closeAfter=100000&closeTimes=4"), "cut.bin");
  bridge->start();
  ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/cut.bin"), testsupport::BodySha256Hex(4, 4 * kMiB));
  EXPECT_GE(log.Count("⚠️ Unexpected EOF for segment"), 3u);
  // Each cut answer was followed by one request for its segment's next missing byte, never for the
  // segment's start. Which answers are cut depends on the order in which the requests arrive: a
  // continuation that arrives before a segment's first request is cut too and continues 100000
  // bytes further on.
  const auto requests = server.RequestsFor("/cut.bin");
  std::set<int64_t> starts;
  for (const auto& r : requests) {
    if (r.hasRange) starts.insert(r.rangeStart);
  }
  const std::set<int64_t> segmentStarts{0, kMiB, 2 * kMiB, 3 * kMiB};
  size_t continuations = 0;
  for (int64_t start : starts) {
    if (segmentStarts.count(start)) continue;
    ++continuations;
    EXPECT_EQ(start % kMiB % 100000, 0) << start;
    EXPECT_TRUE(starts.count(start - 100000)) << "continues the answer cut at " << start;
  }
  EXPECT_EQ(continuations, 3u) << "three of the four cut answers were ranged";
}

TEST_F(DownloadTest, PauseAtAThirdAndResumeInANewProcess) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const int64_t size = 8 * kMiB;
  const std::string url = server.Url("/resume.bin?size=8388608&seed=21&rate=700000");
  const std::vector<std::string> command = {BuildTreePath("tools/dravolin-get"), "-d", save_, "--temp-dir", temp_, url};
  const std::string statePath = temp_ + "/resume.bin.Dravolinpart.DravolinState";

  ChildProcess first(command, dir_.file("first.log"));
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitUntil([&] { return server.TotalBytesServed() >= static_cast<uint64_t>(size / 3); }));
  first.Signal(SIGINT);
  ASSERT_EQ(first.Wait(30000), 130) << ReadWholeFile(dir_.file("first.log"));
  EXPECT_NE(ReadWholeFile(dir_.file("first.log")).find("dravolin-get: paused at"), std::string::npos);
  EXPECT_FALSE(Exists(save_ + "/resume.bin"));

  DravoSavedState paused = ReadState(statePath, size);
  ASSERT_EQ(paused.segments.size(), 4u);
  int64_t pausedBytes = 0;
  for (const DravoSavedSegment& s : paused.segments) pausedBytes += s.current - s.start;
  EXPECT_GT(pausedBytes, 0);

  // A run killed outright soon after it resumed leaves a good state behind: never less than the pause's.
  server.ClearLog();
  {
    ChildProcess killed(command, dir_.file("killed.log"));
    ASSERT_TRUE(WaitUntil([&] { return server.TotalBytesServed() >= static_cast<uint64_t>(kMiB); }));
    killed.Signal(SIGKILL);
    ASSERT_EQ(killed.Wait(30000), 128 + SIGKILL);
  }
  DravoSavedState saved = ReadState(statePath, size);
  ASSERT_EQ(saved.segments.size(), 4u);
  int64_t savedBytes = 0;
  std::set<std::pair<int64_t, int64_t>> expectedRanges;
  for (size_t i = 0; i < saved.segments.size(); ++i) {
    const DravoSavedSegment& s = saved.segments[i];
    EXPECT_GE(s.current, paused.segments[i].current);
    savedBytes += s.current - s.start;
    if (s.current <= s.end) expectedRanges.insert({s.current, s.end});
  }
  EXPECT_LT(savedBytes, size);

  server.ClearLog();
  ChildProcess second(command, dir_.file("second.log"));
  ASSERT_EQ(second.Wait(60000), 0) << ReadWholeFile(dir_.file("second.log"));
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/resume.bin"), testsupport::BodySha256Hex(21, size));
  EXPECT_FALSE(Exists(statePath));
  EXPECT_FALSE(Exists(temp_ + "/resume.bin.Dravolinpart"));

  // After the probe, every request continues a segment exactly at its saved `current`.
  std::set<std::pair<int64_t, int64_t>> askedRanges;
  uint64_t rangedBytes = 0;
  for (const auto& r : server.RequestsFor("/resume.bin")) {
    if (!r.hasRange) continue;
    askedRanges.insert({r.rangeStart, r.rangeEnd});
    rangedBytes += r.bytesServed;
  }
  EXPECT_EQ(askedRanges, expectedRanges);
  EXPECT_EQ(rangedBytes, static_cast<uint64_t>(size - savedBytes));  // nothing fetched twice
}

TEST_F(DownloadTest, StateThatDoesNotFitItsFileIsNotUsed) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const int64_t size = 4 * kMiB;
  // A state that claims every byte: used by mistake, it would finalize a file of zeros at once.
  DravoSavedState claimsAll;
  claimsAll.totalSize = size;
  for (const DravoSegmentRange& r : CreateSegmentLayout(size, 4)) {
    claimsAll.segments.push_back({r.start, r.end, r.end + 1, static_cast<int32_t>(claimsAll.segments.size())});
  }
  DravoSavedState otherSize = claimsAll;
  otherSize.totalSize = size + 1;
  otherSize.segments.back().end += 1;
  otherSize.segments.back().current += 1;

  const struct {
    const char* what;
    DravoSavedState state;
    int64_t tempSize;  // -1: no temporary file
    const char* line;
  } cases[] = {
      {"state for another size", otherSize, size, "State mismatch, starting fresh"},
      {"state without its temporary file", claimsAll, -1, "State has no matching temp file, starting fresh"},
      {"temporary file of another size", claimsAll, size / 2, "State has no matching temp file, starting fresh"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/fit" + std::to_string(n++) + ".bin";
    const std::string name = "fit.bin";
    const std::string tempFile = temp_ + "/" + name + ".Dravolinpart";
    ::unlink((save_ + "/" + name).c_str());
    if (c.tempSize >= 0) {
      FILE* f = std::fopen(tempFile.c_str(), "w");
      ASSERT_TRUE(f);
      std::fclose(f);
      ASSERT_EQ(::truncate(tempFile.c_str(), c.tempSize), 0);
    }
    std::string error;
    ASSERT_TRUE(DravoStateFile::WriteAtomically(tempFile + ".DravolinState", DravoStateFile::Encode(c.state), error));

    LogCapture log;
    auto bridge = Bridge(server.Url(path + "?size=4194304&seed=31"), name);
    bridge->start();
    ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/" + name), testsupport::BodySha256Hex(31, size));
    std::set<int64_t> starts;
    for (const auto& r : server.RequestsFor(path)) {
      if (r.hasRange) starts.insert(r.rangeStart);
    }
    EXPECT_EQ(starts, (std::set<int64_t>{0, kMiB, 2 * kMiB, 3 * kMiB}));  // fetched from scratch
  }
}

TEST_F(DownloadTest, RemoteFileThatChangedSizeStartsOver) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  server.SetResource("/changing.bin", 4 * kMiB, 41);
  LogCapture log;
  auto bridge = Bridge(server.Url("/changing.bin?rate=1000000"), "changing.bin");
  bridge->start();
  ASSERT_TRUE(WaitUntil([&] { return bridge->getStats().downloadedBytes >= 4 * kMiB / 3; }));
  bridge->pause();
  EXPECT_EQ(bridge->getStats().state, DravoDownloadState::Paused);
  EXPECT_TRUE(Exists(bridge->stateFilePath()));

  server.SetResource("/changing.bin", 3 * kMiB, 42);  // smaller: the old tail must not survive
  bridge->resume();
  DravoDownloadStats stats = RunToEnd(*bridge);
  ASSERT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
  EXPECT_TRUE(log.Contains("State mismatch, starting fresh"));
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/changing.bin"), testsupport::BodySha256Hex(42, 3 * kMiB));
}

TEST_F(DownloadTest, TemporaryFileIsSparseAndCancelRemovesBothWorkingFiles) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const int64_t size = 64 * kMiB;
  fast_.stateSaveIntervalMs = 50;
  auto bridge = Bridge(server.Url("/sparse.bin?size=67108864&rate=200000"), "sparse.bin");
  bridge->start();
  struct stat st {};
  ASSERT_TRUE(WaitUntil([&] { return ::stat(bridge->tempFilePath().c_str(), &st) == 0 && st.st_size == size; }));
  EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, size / 16);

  // While it runs, the resume state is written now and then, never ahead of the data.
  ASSERT_TRUE(WaitUntil([&] { return ReadState(bridge->stateFilePath(), size).segments.size() == 4; }));
  DravoSavedState saved = ReadState(bridge->stateFilePath(), size);
  int64_t savedBytes = 0;
  for (const auto& s : saved.segments) savedBytes += s.current - s.start;
  EXPECT_LE(savedBytes, bridge->getStats().downloadedBytes);

  bridge->cancel();
  EXPECT_EQ(bridge->getStats().state, DravoDownloadState::Cancelled);
  EXPECT_FALSE(bridge->getStats().isRunning);
  EXPECT_FALSE(Exists(bridge->tempFilePath()));
  EXPECT_FALSE(Exists(bridge->stateFilePath()));
  EXPECT_FALSE(Exists(save_ + "/sparse.bin"));
}

// Folders on two file systems, when the machine has them: the test's own and /dev/shm (tmpfs).
std::string OtherFileSystemFolder(const std::string& than) {
  struct stat a {}, b {};
  if (::stat(than.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return "";
  char tmpl[] = "/dev/shm/dravolin-engine-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  return made ? made : "";
}

TEST_F(DownloadTest, FinalMoveFallsBackToACheckedCopy) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  {
    SCOPED_TRACE("rename refused with EXDEV");
    LogCapture log;
    // The seam sits on the manager, which the bridge would otherwise hide.
    DravoDownloadConfig cfg;
    cfg.url = server.Url("/copy.bin?size=3000000&seed=51");
    cfg.filename = "copy.bin";
    cfg.savePath = save_;
    cfg.tempPath = temp_;
    DravoSegmentManager manager(cfg, fast_);
    manager.SetRenameFunctionForTesting([](const char*, const char*) {
      errno = EXDEV;
      return -1;
    });
    manager.Start();
    ASSERT_TRUE(WaitUntil([&] { return Ended(manager.GetStats()); }));
    ASSERT_EQ(manager.GetStats().state, DravoDownloadState::Finished) << manager.GetStats().failureReason;
    EXPECT_TRUE(log.Contains("Rename failed (errno=" + std::to_string(EXDEV) + "), using copy+delete..."));
    EXPECT_TRUE(log.Contains("✅ File copied successfully (3000000 bytes)"));
    EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/copy.bin"), testsupport::BodySha256Hex(51, 3000000));
    EXPECT_FALSE(Exists(manager.TempFilePath()));
    EXPECT_FALSE(Exists(manager.StateFilePath()));
  }
  std::string otherFs = OtherFileSystemFolder(save_);
  if (otherFs.empty()) GTEST_SKIP() << "no second file system for the real cross-device move";
  SCOPED_TRACE("temporary folder on another file system");
  LogCapture log;
  DravoDownloadManagerBridge bridge(server.Url("/xdev.bin?size=3000000&seed=52"), "xdev.bin", save_, otherFs, "",
                                    "", "", fast_);
  bridge.start();
  DravoDownloadStats stats = RunToEnd(bridge);
  ASSERT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
  EXPECT_TRUE(log.Contains("Rename failed (errno=" + std::to_string(EXDEV) + ")"));
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/xdev.bin"), testsupport::BodySha256Hex(52, 3000000));
  EXPECT_FALSE(Exists(bridge.tempFilePath()));
  ::rmdir(otherFs.c_str());
}

TEST_F(DownloadTest, FailedMoveKeepsTheWorkingFilesForALaterRun) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string missingFolder = dir_.path() + "/later";
  DravoDownloadManagerBridge bridge(server.Url("/later.bin?size=2000000&seed=61"), "later.bin", missingFolder,
                                    temp_, "", "", "", fast_);
  bridge.start();
  DravoDownloadStats stats = RunToEnd(bridge);
  ASSERT_EQ(stats.state, DravoDownloadState::Failed);
  EXPECT_EQ(stats.failureReason.rfind("Could not move the file into place: ", 0), 0u) << stats.failureReason;
  EXPECT_FALSE(stats.isRunning);
  EXPECT_TRUE(Exists(bridge.tempFilePath()));
  EXPECT_TRUE(Exists(bridge.stateFilePath()));

  // Once the folder exists, the next run only probes and moves the file.
  ASSERT_EQ(::mkdir(missingFolder.c_str(), 0755), 0);
  server.ClearLog();
  LogCapture log;
  bridge.resume();
  ASSERT_EQ(RunToEnd(bridge).state, DravoDownloadState::Finished);
  EXPECT_TRUE(log.Contains("Download appears already finished based on state. Finalizing..."));
  EXPECT_EQ(server.RequestsFor("/later.bin").size(), 1u);
  EXPECT_EQ(testsupport::FileSha256Hex(missingFolder + "/later.bin"), testsupport::BodySha256Hex(61, 2000000));
}

TEST_F(DownloadTest, ClientErrorsFailRangedDownloadsWhileOtherErrorsAreRetried) {
  const std::string probe = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 1000000\r\n\r\n";
  const struct {
    int status;
    bool fails;
  } cases[] = {{403, true}, {404, true}, {416, true}, {408, false}, {429, false}, {503, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackPeer::Options options;
    options.mode = LoopbackPeer::Mode::Script;
    options.script = probe;
    options.rangedScript = "HTTP/1.1 " + std::to_string(c.status) + " No\r\nContent-Length: 0\r\n\r\n";
    LoopbackPeer peer(options);
    ASSERT_TRUE(peer.Ok());
    LogCapture log;
    DravoEngineConfig engine = fast_;
    // A download that fails must do so without retrying: a retry would wait for ten minutes.
    if (c.fails) engine.retryPauseMs = 600000;
    DravoDownloadManagerBridge bridge("http://127.0.0.1:" + std::to_string(peer.Port()) + "/e.bin", "e.bin", save_,
                                      temp_, "", "", "", engine);
    bridge.start();
    if (c.fails) {
      DravoDownloadStats stats = RunToEnd(bridge);
      EXPECT_EQ(stats.state, DravoDownloadState::Failed);
      EXPECT_EQ(stats.failureReason, "HTTP " + std::to_string(c.status));
      EXPECT_FALSE(log.Contains("Retrying segment"));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return log.Count("🔄 Retrying segment") >= 8; }));
      EXPECT_EQ(bridge.getStats().state, DravoDownloadState::Running);
      bridge.pause();
      EXPECT_EQ(bridge.getStats().state, DravoDownloadState::Paused);
    }
  }
}

TEST_F(DownloadTest, ProbeAnsweredWithAPartTakesTheSizeFromContentRange) {
  LoopbackPeer::Options options;
  options.mode = LoopbackPeer::Mode::Script;
  options.script = "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Range: bytes 0-9/5000\r\n"
                   "Content-Length: 10\r\n\r\n0123456789";
  options.rangedScript = "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n";
  LoopbackPeer peer(options);
  ASSERT_TRUE(peer.Ok());
  DravoDownloadManagerBridge bridge("http://127.0.0.1:" + std::to_string(peer.Port()) + "/p.bin", "p.bin", save_,
                                    temp_, "", "", "", fast_);
  bridge.start();
  // Never the 10 bytes of the part: that would finish a download of the wrong size.
  ASSERT_TRUE(WaitUntil([&] { return bridge.getStats().totalBytes != 0; }));
  EXPECT_EQ(bridge.getStats().totalBytes, 5000);
  bridge.cancel();
}

TEST_F(DownloadTest, PauseAndCancelReturnPromptlyFromLongWaits) {
  // A probe that waits for an answer, and workers that wait before a retry, both notice a pause
  // at once: each wait below is far longer than the test's own time limit.
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  {
    auto bridge = Bridge(server.Url("/slow.bin?delay=600000"), "slow.bin");
    bridge->start();
    bridge->start();  // a second start while running does nothing
    ASSERT_TRUE(WaitUntil([&] { return server.RequestsFor("/slow.bin").size() == 1; }));
    DravoDownloadStats stats = bridge->getStats();
    EXPECT_TRUE(stats.isRunning);
    EXPECT_EQ(stats.state, DravoDownloadState::Running);
    EXPECT_EQ(stats.downloadedBytes, 0);
    EXPECT_EQ(stats.totalBytes, 0);
    bridge->pause();
    EXPECT_EQ(bridge->getStats().state, DravoDownloadState::Paused);
    EXPECT_FALSE(bridge->getStats().isRunning);
    EXPECT_EQ(server.RequestsFor("/slow.bin").size(), 1u);
  }
  {
    LoopbackPeer::Options options;
    options.mode = LoopbackPeer::Mode::Script;
    options.script = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 1000000\r\n\r\n";
    options.rangedScript = "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n";
    LoopbackPeer peer(options);
    LogCapture log;
    DravoEngineConfig engine = fast_;
    engine.retryPauseMs = 600000;
    DravoDownloadManagerBridge bridge("http://127.0.0.1:" + std::to_string(peer.Port()) + "/busy.bin", "busy.bin",
                                      save_, temp_, "", "", "", engine);
    bridge.start();
    ASSERT_TRUE(WaitUntil([&] { return log.Count("🔄 Retrying segment") >= 4; }));
    bridge.cancel();
    EXPECT_EQ(bridge.getStats().state, DravoDownloadState::Cancelled);
    EXPECT_FALSE(Exists(bridge.tempFilePath()));
  }
}

TEST_F(DownloadTest, BridgeBeforeStartAndAfterTheEnd) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  auto bridge = Bridge(server.Url("/end.bin?size=1000000&seed=71"), "end.bin");
  DravoDownloadStats idle = bridge->getStats();
  EXPECT_EQ(idle.downloadedBytes, 0);
  EXPECT_EQ(idle.totalBytes, 0);
  EXPECT_EQ(idle.speed, 0.0);
  EXPECT_EQ(idle.activeConnections, 0);
  EXPECT_FALSE(idle.isRunning);
  EXPECT_EQ(idle.state, DravoDownloadState::Idle);

  bridge->start();
  ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
  bridge->pause();  // a finished download keeps no state
  EXPECT_FALSE(Exists(bridge->stateFilePath()));
  EXPECT_EQ(bridge->getStats().state, DravoDownloadState::Finished);
  EXPECT_EQ(bridge->getStats().downloadedBytes, 1000000);
  bridge.reset();  // releasing it changes nothing either
  EXPECT_FALSE(Exists(temp_ + "/end.bin.Dravolinpart.DravolinState"));
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/end.bin"), testsupport::BodySha256Hex(71, 1000000));
}

TEST_F(DownloadTest, GivenHeadersStayWithTheirHost) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string own = "127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* what;
    std::string path, query;
    bool leaves;  // the redirect leads to another host
  } cases[] = {
      {"same host", "/h1.bin", "?size=100000&redirect=1&kind=relative", false},
      {"another host", "/h2.bin", "?size=100000&redirect=1&kind=absolute&toHost=localhost", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DravoDownloadManagerBridge bridge(server.Url(c.path + c.query), c.path.substr(1), save_, temp_, "Agent/7", "k=v",
                                      "https://ref.test/", fast_);
    bridge.start();
    ASSERT_EQ(RunToEnd(bridge).state, DravoDownloadState::Finished);
    const auto requests = server.RequestsFor(c.path);
    ASSERT_GE(requests.size(), 3u);
    // Every request to the host they came with carries them; none to another host does.
    for (const auto& r : requests) {
      const bool home = r.Header("host") == own;
      EXPECT_EQ(r.Header("cookie"), home ? "k=v" : "") << r.Header("host");
      EXPECT_EQ(r.Header("referer"), home ? "https://ref.test/" : "") << r.Header("host");
      EXPECT_EQ(r.Header("user-agent"), home ? "Agent/7" : kDefaultUserAgent) << r.Header("host");
    }
    EXPECT_EQ(std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.Header("host") != own; }),
              c.leaves);
  }
}

TEST_F(DownloadTest, DravolinGetSavesOrFailsWithTheReason) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  LoopbackPeer::Options forbidden;
  forbidden.mode = LoopbackPeer::Mode::Script;
  forbidden.script = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 1000000\r\n\r\n";
  forbidden.rangedScript = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  LoopbackPeer peer(forbidden);
  LoopbackPeer::Options challenging;
  challenging.mode = LoopbackPeer::Mode::Script;
  challenging.script =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"SECRET\"\r\nSet-Cookie: sid=SECRET\r\n"
      "Content-Length: 0\r\n\r\n";
  LoopbackPeer challenger(challenging);
  LoopbackPeer closed({});  // for a port that refuses: its listener goes away below
  const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/x.bin";
  // A folder whose name holds a line break: every status line naming it stays one line.
  const std::string brokenFolder = save_ + "/in\nFORGED line";
  ASSERT_EQ(::mkdir(brokenFolder.c_str(), 0700), 0);
  const std::string tokenUrl = server.Url("/t.bin?size=1000&seed=83&access_token=SECRET");
  // A redirect to a signed relative reference, with a Link header: the header block is logged.
  server.SetScript("/signed.bin", [](const testsupport::LoggedRequest&) {
    testsupport::TestServer::ScriptedResponse answer;
    answer.status = 302;
    answer.headers = {{"Location", "/f/r.bin?size=1000&seed=84&X-Amz-Signature=SECRET&sig=SECRET"},
                      {"Link", "</next.bin?sig=SECRET>; rel=next"},
                      {"Content-Length", "0"}};
    return answer;
  });

  const struct {
    const char* what;
    std::string url;
    int exit;
    const char* message;
    std::string folder;
  } cases[] = {
      {"found", server.Url("/dir/good%20name.bin?size=300000&seed=81"), 0, "dravolin-get: saved ", save_},
      {"found, a byte of the name not UTF-8", server.Url("/dir/bad%FFname.bin?size=1000&seed=83"), 0,
       "dravolin-get: saved ", save_},
      {"404", server.Url("/missing.bin?status=404"), 1, "dravolin-get: failed: HTTP 404", save_},
      {"unknown host", "http://no-such-host.invalid/x.bin", 1, "dravolin-get: failed: Host not found", save_},
      {"too many redirects", server.Url("/loop.bin?redirect=11"), 1, "dravolin-get: failed: Too many redirects",
       save_},
      {"4xx to a range", "http://127.0.0.1:" + std::to_string(peer.Port()) + "/f.bin", 1,
       "dravolin-get: failed: HTTP 403", save_},
      {"password in the URL", "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/pw.bin", 1,
       "dravolin-get: failed: User names and passwords in URLs are not supported", save_},
      {"a token as the user name", "https://SECRET@127.0.0.1:" + std::to_string(server.Port()) + "/un.bin", 1,
       "dravolin-get: failed: User names and passwords in URLs are not supported", save_},
      {"a redirect to a signed relative reference", server.Url("/signed.bin"), 0, "dravolin-get: saved ", save_},
      {"secret response headers", "http://127.0.0.1:" + std::to_string(challenger.Port()) + "/c.bin", 1,
       "dravolin-get: failed: HTTP 401", save_},
      {"a token in the query", tokenUrl, 0, "/in\\nFORGED line/t.bin (1000 B)", brokenFolder},
      {"already there", tokenUrl, 1, "/in\\nFORGED line/t.bin already exists", brokenFolder},
  };
  // With the diagnostic lines on as well: a password, a token or a secret header never shows, there
  // or in the messages, and no status line is split.
  const char* logSwitch = std::getenv("DRAVOLIN_LOG");
  const std::string before = logSwitch ? logSwitch : "";
  ::setenv("DRAVOLIN_LOG", "1", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess get({BuildTreePath("tools/dravolin-get"), "-d", c.folder, c.url}, dir_.file("get.log"));
    EXPECT_EQ(get.Wait(30000), c.exit);
    const std::string output = ReadWholeFile(dir_.file("get.log"));
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << output;
    EXPECT_EQ(output.find("SECRET"), std::string::npos) << output;
    EXPECT_EQ(output.find("\nFORGED"), std::string::npos) << output;
  }
  EXPECT_EQ(testsupport::FileSha256Hex(brokenFolder + "/t.bin"), testsupport::BodySha256Hex(83, 1000));
  if (logSwitch) {
    ::setenv("DRAVOLIN_LOG", before.c_str(), 1);
  } else {
    ::unsetenv("DRAVOLIN_LOG");
  }
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/good name.bin"), testsupport::BodySha256Hex(81, 300000));
  // Saved under the name the program shows for it: the byte is a U+FFFD, never written as it came.
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/bad\xEF\xBF\xBDname.bin"), testsupport::BodySha256Hex(83, 1000));
  EXPECT_FALSE(Exists(save_ + "/bad\xFFname.bin"));

  // A name from -o is sanitized like one from the URL: it stays inside the save folder.
  ChildProcess named({BuildTreePath("tools/dravolin-get"), "-o", "../escape.bin", "-d", save_,
                      server.Url("/n.bin?size=1000&seed=82")},
                     dir_.file("named.log"));
  EXPECT_EQ(named.Wait(30000), 0);
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/escape.bin"), testsupport::BodySha256Hex(82, 1000));
  EXPECT_FALSE(Exists(dir_.path() + "/escape.bin"));
}

}  // namespace
}  // namespace dravo
