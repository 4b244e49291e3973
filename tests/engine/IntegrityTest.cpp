// Servers that misbehave or change the file, disks that fill up, names at the length limit: the
// engine saves exactly the server's current file or fails with its reason, never presents a short,
// mixed or foreign file as finished, and keeps the last good resume state.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "ChildProcess.h"
#include "DownloadFixture.h"
#include "LogCapture.h"
#include "TestServer.h"
#include "TestServerProtocol.h"
#include "engine/DravoHttp.h"
#include "engine/DravoStateFile.h"

namespace dravo {
namespace {

using enginetest::BuildTreePath;
using enginetest::ChildProcess;
using enginetest::LogCapture;
using enginetest::ReadWholeFile;
using testsupport::BodySha256Hex;
using testsupport::FileSha256Hex;
using testsupport::TestServer;

// Whether bytes [from, to) of the file are those of the test body with `seed`.
bool HoldsBody(const std::string& path, uint64_t seed, int64_t from, int64_t to) {
  const std::string file = ReadWholeFile(path);
  if (to > static_cast<int64_t>(file.size())) return false;
  std::vector<uint8_t> expected(static_cast<size_t>(to - from));
  testsupport::FillBody(seed, static_cast<uint64_t>(from), expected.data(), expected.size());
  return std::memcmp(file.data() + from, expected.data(), expected.size()) == 0;
}

std::set<int64_t> RangeStarts(const std::vector<testsupport::LoggedRequest>& requests) {
  std::set<int64_t> starts;
  for (const auto& r : requests) {
    if (r.hasRange) starts.insert(r.rangeStart);
  }
  return starts;
}

TEST_F(DownloadTest, ServerFaultsGiveTheExactFileOrAFailureWithItsReason) {
  testsupport::TrustTestCaForOpenSsl();
  TestServer plain, tls(TestServer::Options{true});
  ASSERT_TRUE(plain.Start() && tls.Start());
  const std::string toPlainHttp =
      "&redirect=1&kind=port&port=" + std::to_string(plain.Port()) + "&toScheme=http&toHost=localhost";
  auto ifRangesAre = [&](const std::string& path, const std::string& validator) {
    auto requests = plain.RequestsFor(path);
    ASSERT_FALSE(RangeStarts(requests).empty());
    for (const auto& r : requests) {
      if (r.hasRange) {
        EXPECT_EQ(r.Header("if-range"), validator);
      }
    }
  };

  struct Case {
    const char* what;
    std::string url;
    uint64_t seed;       // the file that must be saved...
    int64_t size;        // ...or, with -1, a failure
    std::string reason;  // with exactly this reason
    std::string cookie;  // given with a user agent and a referer when not empty
    std::function<void(const LogCapture&)> check;
  };
  const Case cases[] = {
      {"equal repeated Content-Length", plain.Url("/cl1.bin?size=1000000&seed=11&length=twice"), 11, 1000000, "",
       "", nullptr},
      {"disagreeing Content-Length", plain.Url("/cl2.bin?size=1000000&length=conflict"), 0, -1,
       "The server's answer has conflicting Content-Length headers (1000000, 500000)", "", nullptr},
      {"interim answers before the answer", plain.Url("/int.bin?size=1000000&seed=13&interim=3"), 13, 1000000, "",
       "", nullptr},
      {"relative Location with dot segments",
       plain.Url("/a/b/c/dots.bin?location=..%2F..%2Fok%2Fdots.bin%3Fsize%3D300000%26seed%3D14"), 14, 300000, "", "",
       [&](const LogCapture&) { EXPECT_FALSE(plain.RequestsFor("/a/ok/dots.bin").empty()); }},
      {"Location to ftp", plain.Url("/s1.bin?location=ftp%3A%2F%2F127.0.0.1%2Fs.bin"), 0, -1,
       "Redirect to an unsupported scheme: ftp", "", nullptr},
      {"Location to file", plain.Url("/s2.bin?location=file%3A%2F%2F%2Fetc%2Fpasswd"), 0, -1,
       "Redirect to an unsupported scheme: file", "", nullptr},
      {"Location to data", plain.Url("/s3.bin?location=data%3Atext%2Fplain%2Chello"), 0, -1,
       "Redirect to an unsupported scheme: data", "", nullptr},
      {"Location to javascript", plain.Url("/s4.bin?location=javascript%3Aalert(1)"), 0, -1,
       "Redirect to an unsupported scheme: javascript", "", nullptr},
      {"https to http on the same host drops the given headers", tls.Url("/down.bin?size=200000&seed=16" + toPlainHttp),
       16, 200000, "", "k=v",
       [&](const LogCapture&) {
         const auto first = tls.RequestsFor("/down.bin").at(0);
         EXPECT_EQ(first.Header("cookie"), "k=v");
         EXPECT_EQ(first.Header("referer"), "https://ref.test/");
         EXPECT_EQ(first.Header("user-agent"), "Agent/7");
         auto plainRequests = plain.RequestsFor("/down.bin");
         ASSERT_FALSE(plainRequests.empty());
         for (const auto& r : plainRequests) {
           EXPECT_EQ(r.Header("cookie"), "");
           EXPECT_EQ(r.Header("referer"), "");
           EXPECT_EQ(r.Header("user-agent"), kDefaultUserAgent);
         }
       }},
      {"header block sent a byte at a time", plain.Url("/drip.bin?headers=drip"), 0, -1,
       "The server took too long to send its headers", "", nullptr},
      {"file changed after the probe: If-Range answered whole",
       plain.Url("/chg1.bin?size=2000000&seed=18&changeAfter=1"), 19, 2000000, "", "",
       [&](const LogCapture& log) {
         EXPECT_TRUE(log.Contains("the file changed on the server"));
         auto requests = plain.RequestsFor("/chg1.bin");
         EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.hasRange && r.status == 200; }));
       }},
      {"file changed after the probe, If-Range ignored",
       plain.Url("/chg2.bin?size=2000000&seed=20&changeAfter=1&ifRange=ignore"), 21, 2000000, "", "",
       [&](const LogCapture& log) { EXPECT_TRUE(log.Contains("the file changed on the server")); }},
      {"file changed its size after the probe",
       plain.Url("/chg3.bin?size=2000000&seed=22&changeAfter=1&changeSize=1500000"), 23, 1500000, "", "", nullptr},
      {"strong ETag goes into If-Range", plain.Url("/strong.bin?size=1000000&seed=25"), 25, 1000000, "", "",
       [&](const LogCapture&) { ifRangesAre("/strong.bin", testsupport::BodyETag(1000000, 25, false)); }},
      {"weak ETag never goes into If-Range", plain.Url("/weak.bin?size=1000000&seed=24&etag=weak"), 24, 1000000, "",
       "", [&](const LogCapture&) { ifRangesAre("/weak.bin", testsupport::BodyLastModified(1000000, 24)); }},
      {"user name and password in the URL",
       "http://user:secret@127.0.0.1:" + std::to_string(plain.Port()) + "/pw.bin", 0, -1,
       "User names and passwords in URLs are not supported", "",
       [&](const LogCapture& log) {
         EXPECT_TRUE(plain.RequestsFor("/pw.bin").empty());
         EXPECT_TRUE(log.Contains("http://<redacted>@127.0.0.1"));
         EXPECT_FALSE(log.Contains("user:"));
         EXPECT_FALSE(log.Contains("secret"));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "fault" + std::to_string(n++) + ".bin";
    DravoEngineConfig engine = fast_;
    // The header block has to be complete within the receive timeout: a short one here.
    engine.defaultTimeoutMs = 2000;
    engine.segmentTimeoutMs = 2000;
    LogCapture log;
    const bool given = !c.cookie.empty();
    DravoDownloadManagerBridge bridge(c.url, name, save_, temp_, given ? "Agent/7" : "", c.cookie,
                                      given ? "https://ref.test/" : "", engine);
    bridge.start();
    DravoDownloadStats stats = RunToEnd(bridge);
    EXPECT_FALSE(stats.isRunning);
    if (c.size < 0) {
      EXPECT_EQ(stats.state, DravoDownloadState::Failed);
      EXPECT_EQ(stats.failureReason, c.reason);
      EXPECT_FALSE(Exists(save_ + "/" + name));
    } else {
      EXPECT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
      EXPECT_EQ(FileSha256Hex(save_ + "/" + name), BodySha256Hex(c.seed, static_cast<uint64_t>(c.size)));
      EXPECT_FALSE(Exists(bridge.tempFilePath()));
      EXPECT_FALSE(Exists(bridge.stateFilePath()));
    }
    if (c.check) c.check(log);
  }
}

TEST_F(DownloadTest, ResumeNeverSplicesTwoVersionsOfAFile) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const int64_t size = 4 * kMiB;
  enum class Then { NewContent, OtherUrl, StateWithoutTrailer };
  const struct {
    const char* what;
    const char* modes;
    bool sameBridge;  // resumed in the same process, or by a new bridge as after a restart
    Then then;
  } cases[] = {
      {"strong ETag changed", "", true, Then::NewContent},
      {"only Last-Modified, changed", "&etag=none", false, Then::NewContent},
      {"weak ETag and Last-Modified, changed", "&etag=weak", false, Then::NewContent},
      {"the same name resumed from another URL", "", false, Then::OtherUrl},
      {"a state written before it carried validators", "", false, Then::StateWithoutTrailer},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/rs" + std::to_string(n) + ".bin";
    const std::string otherPath = "/rs" + std::to_string(n) + "-other.bin";
    const uint64_t seed = 300 + static_cast<uint64_t>(n) * 2;
    const std::string name = "splice" + std::to_string(n++) + ".bin";
    server.SetResource(path, size, seed);
    server.SetResource(otherPath, size, seed + 1);  // same size: only the URL tells them apart
    auto bridge = Bridge(server.Url(path + "?rate=1000000" + c.modes), name);
    bridge->start();
    ASSERT_TRUE(WaitUntil([&] { return bridge->getStats().downloadedBytes >= size / 3; }));
    bridge->pause();
    ASSERT_EQ(bridge->getStats().state, DravoDownloadState::Paused);
    const DravoSavedState saved = ReadState(bridge->stateFilePath(), size);
    ASSERT_EQ(saved.segments.size(), 4u);
    const std::string statePath = bridge->stateFilePath();
    if (!c.sameBridge) bridge.reset();  // as after a restart (its release writes the state once more)

    std::string url = server.Url(path + "?size=" + std::to_string(size) + c.modes);
    uint64_t expected = seed;
    if (c.then == Then::NewContent) {
      expected = seed + 100;
      server.SetResource(path, size, expected);
    } else if (c.then == Then::OtherUrl) {
      url = server.Url(otherPath + std::string("?x=1") + c.modes);
      expected = seed + 1;
    } else {
      DravoSavedState old = saved;
      old.hasTrailer = false;
      std::string error;
      ASSERT_TRUE(DravoStateFile::WriteAtomically(statePath, DravoStateFile::Encode(old), error));
    }
    server.ClearLog();
    LogCapture log;
    if (!c.sameBridge) bridge = Bridge(url, name);
    bridge->resume();
    DravoDownloadStats stats = RunToEnd(*bridge);
    ASSERT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
    EXPECT_EQ(FileSha256Hex(save_ + "/" + name), BodySha256Hex(expected, size));

    std::set<int64_t> continued;
    for (const DravoSavedSegment& s : saved.segments) continued.insert(s.current);
    auto requests = server.Requests();
    if (c.then == Then::StateWithoutTrailer) {
      EXPECT_TRUE(log.Contains("State restored"));
      EXPECT_EQ(RangeStarts(requests), continued);
    } else {
      EXPECT_TRUE(log.Contains("starting over from byte 0"));
      EXPECT_EQ(RangeStarts(requests), (std::set<int64_t>{0, kMiB, 2 * kMiB, 3 * kMiB}));
    }
  }
}

// A tmpfs of a chosen size at `dir`: in a mount namespace of this process's own when it may make
// one (the mount then goes with the process), else a plain mount that goes with this object.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& dir, const std::string& size) : dir_(dir) {
    if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  bool Resize(const std::string& size) {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(DownloadTest, FullDiskFailsAtOnceAndAResumeGoesOnFromTheLastGoodState) {
  const std::string disk = dir_.path() + "/small";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  SmallTmpfs tmpfs(disk, "2m");  // before this test starts any thread
  if (!tmpfs.Mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << tmpfs.Why() << "), so the disk cannot be filled";
  }
  TestServer server;
  ASSERT_TRUE(server.Start());
  const int64_t size = 4 * kMiB;
  server.SetResource("/full.bin", size, 91);
  fast_.stateSaveIntervalMs = 50;
  LogCapture log;
  DravoDownloadManagerBridge bridge(server.Url("/full.bin?rate=500000"), "full.bin", disk, disk, "", "", "", fast_);
  bridge.start();
  DravoDownloadStats stats = RunToEnd(bridge);
  ASSERT_EQ(stats.state, DravoDownloadState::Failed);
  EXPECT_EQ(stats.failureReason, "No space left on device");
  EXPECT_FALSE(stats.isRunning);
  EXPECT_FALSE(log.Contains("Retrying segment"));
  EXPECT_FALSE(Exists(disk + "/full.bin"));

  // The state left behind is a good one: every byte it counts is in the temporary file.
  const DravoSavedState saved = ReadState(bridge.stateFilePath(), size);
  ASSERT_EQ(saved.segments.size(), 4u);
  std::set<int64_t> continued;
  int64_t savedBytes = 0;
  for (const DravoSavedSegment& s : saved.segments) {
    savedBytes += s.current - s.start;
    if (s.current <= s.end) continued.insert(s.current);
    EXPECT_TRUE(HoldsBody(bridge.tempFilePath(), 91, s.start, s.current)) << s.start;
  }
  EXPECT_GT(savedBytes, 0);

  // Space is back: the next run goes on where that state says.
  ASSERT_TRUE(tmpfs.Resize("16m"));
  server.ClearLog();
  bridge.resume();
  stats = RunToEnd(bridge);
  ASSERT_EQ(stats.state, DravoDownloadState::Finished) << stats.failureReason;
  EXPECT_EQ(FileSha256Hex(disk + "/full.bin"), BodySha256Hex(91, size));
  EXPECT_EQ(RangeStarts(server.Requests()), continued);
}

TEST_F(DownloadTest, PauseWhoseStateCannotBeWrittenIsAFailure) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  auto bridge = Bridge(server.Url("/nostate.bin?size=4194304&seed=93&rate=1000000"), "nostate.bin");
  bridge->start();
  ASSERT_TRUE(WaitUntil([&] { return bridge->getStats().downloadedBytes > 0; }));
  const std::string blocker = bridge->stateFilePath() + ".tmp";
  ASSERT_EQ(::mkdir(blocker.c_str(), 0755), 0);  // the state can be neither written nor renamed
  bridge->pause();
  DravoDownloadStats stats = bridge->getStats();
  EXPECT_EQ(stats.state, DravoDownloadState::Failed);
  EXPECT_EQ(stats.failureReason.rfind("Could not save the resume state: ", 0), 0u) << stats.failureReason;
  EXPECT_FALSE(stats.isRunning);

  // Nothing was lost: once the state can be written again, the download goes on.
  ASSERT_EQ(::rmdir(blocker.c_str()), 0);
  bridge->resume();
  ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
  EXPECT_EQ(FileSha256Hex(save_ + "/nostate.bin"), BodySha256Hex(93, 4194304));
}

TEST_F(DownloadTest, LongNamesKeepTheirNameAndGetShortWorkingFiles) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  std::string wide;
  for (int i = 0; i < 125; ++i) wide += "\xC3\xA9";  // 250 bytes
  const struct {
    const char* what;
    std::string name;
    bool shortened;
  } cases[] = {
      {"224 bytes: room for every suffix", std::string(220, 'a') + ".bin", false},
      {"225 bytes", std::string(221, 'b') + ".bin", true},
      {"255 bytes", std::string(251, 'c') + ".bin", true},
      {"255 bytes of two-byte characters", wide + "x.bin", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.name.size(), 255u);
    const std::string path = "/long" + std::to_string(n) + ".bin";
    const uint64_t seed = 400 + static_cast<uint64_t>(n++);
    server.SetResource(path, 1000000, seed);
    auto bridge = Bridge(server.Url(path + "?rate=400000"), c.name);
    const std::string temp = bridge->tempFilePath();
    const std::string component = temp.substr(temp.rfind('/') + 1);
    EXPECT_LE(component.size() + std::string(".DravolinState.tmp").size(), 255u);
    EXPECT_EQ(component == c.name + ".Dravolinpart", !c.shortened) << component;
    // Found again from the name alone, as the driver does to discard them.
    EXPECT_EQ(Bridge("http://elsewhere.invalid/x", c.name)->tempFilePath(), temp);

    bridge->start();
    ASSERT_TRUE(WaitUntil([&] { return bridge->getStats().downloadedBytes >= 100000; }));
    bridge->pause();
    EXPECT_EQ(bridge->getStats().state, DravoDownloadState::Paused) << bridge->getStats().failureReason;
    EXPECT_TRUE(Exists(bridge->stateFilePath()));
    bridge->resume();
    ASSERT_EQ(RunToEnd(*bridge).state, DravoDownloadState::Finished);
    EXPECT_EQ(FileSha256Hex(save_ + "/" + c.name), BodySha256Hex(seed, 1000000));
    EXPECT_FALSE(Exists(temp));
    EXPECT_FALSE(Exists(bridge->stateFilePath()));
  }
  // Two long names that differ only at their end keep apart.
  EXPECT_NE(Bridge("http://h/x", std::string(240, 'd') + "1.bin")->tempFilePath(),
            Bridge("http://h/x", std::string(240, 'd') + "2.bin")->tempFilePath());
}

TEST_F(DownloadTest, DravolinGetReplacesAnExistingFileOnlyWhenAsked) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  auto get = [&](const std::vector<std::string>& options, const std::string& url) {
    std::vector<std::string> argv = {BuildTreePath("tools/dravolin-get")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-d", save_, url});
    ChildProcess child(argv, dir_.file("get.log"));
    return child.Wait(30000);
  };

  const std::string url = server.Url("/exist.bin?size=300000&seed=95");
  write(save_ + "/exist.bin", "mine");
  EXPECT_EQ(get({}, url), 1);
  EXPECT_NE(ReadWholeFile(dir_.file("get.log")).find("exist.bin already exists; use --overwrite to replace it"),
            std::string::npos)
      << ReadWholeFile(dir_.file("get.log"));
  EXPECT_EQ(ReadWholeFile(save_ + "/exist.bin"), "mine");
  EXPECT_TRUE(server.RequestsFor("/exist.bin").empty());
  EXPECT_EQ(get({"--overwrite"}, url), 0);
  EXPECT_EQ(FileSha256Hex(save_ + "/exist.bin"), BodySha256Hex(95, 300000));

  // This download's own working files show a resume: it goes on and takes the place.
  const std::string resumed = server.Url("/again.bin?size=2000000&seed=96&rate=1000000");
  DravoDownloadManagerBridge first(resumed, "again.bin", save_, save_, "", "", "", fast_);
  first.start();
  ASSERT_TRUE(WaitUntil([&] { return first.getStats().downloadedBytes > 0; }));
  first.pause();
  write(save_ + "/again.bin", "older");
  EXPECT_EQ(get({}, resumed), 0) << ReadWholeFile(dir_.file("get.log"));
  EXPECT_EQ(FileSha256Hex(save_ + "/again.bin"), BodySha256Hex(96, 2000000));
}

}  // namespace
}  // namespace dravo
