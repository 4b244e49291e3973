// Downloads from a real nginx on loopback: byte ranges as a real server answers them, a
// per-connection limit_rate, and a pause and resume of dravolin-get in between.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackPeer.h"
#include "TempHome.h"
#include "TestBody.h"
#include "engine/DravoStateFile.h"

namespace dravo {
namespace {

using enginetest::BuildTreePath;
using enginetest::ChildProcess;
using enginetest::ReadWholeFile;

constexpr const char* kNginx = "/usr/sbin/nginx";

bool Accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

void WriteBody(const std::string& path, uint64_t seed, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint8_t> block(1 << 20);
  for (uint64_t at = 0; at < size; at += block.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
    testsupport::FillBody(seed, at, block.data(), n);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
  }
}

// One nginx with its own prefix, configuration and logs, serving `www` (readable by the worker
// user, which differs from root's), on a free loopback port; stopped by its PID.
class Nginx {
 public:
  explicit Nginx(const std::string& prefix) : prefix_(prefix) {
    ::mkdir((prefix_ + "/tmp").c_str(), 0755);
    ::mkdir((prefix_ + "/www").c_str(), 0755);
    ::mkdir((prefix_ + "/www/slow").c_str(), 0755);
  }
  ~Nginx() {
    if (process_ && process_->Running()) {
      process_->Signal(SIGQUIT);
      if (process_->Wait(10000) < 0) process_->Signal(SIGKILL);
    }
  }

  std::string Www() const { return prefix_ + "/www"; }
  std::string AccessLog() const { return prefix_ + "/access.log"; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  bool Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = enginetest::UnusedLoopbackPort();
      std::ofstream conf(prefix_ + "/nginx.conf");
      const std::string p = prefix_ + "/";
      conf << "daemon off;\nworker_processes 1;\npid " << p << "nginx.pid;\nerror_log " << p << "error.log;\n"
           << "events { worker_connections 128; }\n"
           << "http {\n"
           << "  log_format ranges '$uri|$http_range|$status|$body_bytes_sent';\n"
           << "  access_log " << p << "access.log ranges;\n"
           << "  client_body_temp_path " << p << "tmp/body; proxy_temp_path " << p << "tmp/proxy;\n"
           << "  fastcgi_temp_path " << p << "tmp/fastcgi; uwsgi_temp_path " << p << "tmp/uwsgi;\n"
           << "  scgi_temp_path " << p << "tmp/scgi;\n"
           << "  default_type application/octet-stream;\n"
           << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << Www() << ";\n"
           << "    location /slow/ { limit_rate 1m; }\n  }\n}\n";
      conf.close();
      process_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{kNginx, "-p", prefix_, "-c", prefix_ + "/nginx.conf", "-e", prefix_ + "/error.log"},
          prefix_ + "/nginx.out");
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (process_->Running() && std::chrono::steady_clock::now() < deadline) {
        if (Accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (process_->Running()) return false;
      // It ended: most likely the port was taken meanwhile; try another one.
    }
    return false;
  }

  std::string ErrorLog() const { return ReadWholeFile(prefix_ + "/error.log"); }

 private:
  std::string prefix_;
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

struct AccessLine {
  std::string uri, range;
  int status = 0;
};

std::vector<AccessLine> ReadAccessLog(const std::string& path) {
  std::vector<AccessLine> lines;
  std::istringstream in(ReadWholeFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) f.push_back(part);
    if (f.size() >= 3) lines.push_back({f[0], f[1] == "-" ? "" : f[1], std::atoi(f[2].c_str())});
  }
  return lines;
}

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
    // The worker runs as another user when started by root: everything it serves must be readable.
    ::chmod(dir_.path().c_str(), 0755);
    save_ = dir_.path() + "/save";
    ::mkdir(save_.c_str(), 0755);
    nginx_ = std::make_unique<Nginx>(dir_.path());
  }

  testsupport::TempDir dir_;
  std::string save_;
  std::unique_ptr<Nginx> nginx_;
};

TEST_F(NginxTest, RangedDownloadsWithAndWithoutARateLimitSurviveAPause) {
  const uint64_t fastSize = 32ull << 20, slowSize = 6ull << 20;
  WriteBody(nginx_->Www() + "/fast.bin", 91, fastSize);
  WriteBody(nginx_->Www() + "/slow/file.bin", 92, slowSize);
  ::chmod((nginx_->Www() + "/fast.bin").c_str(), 0644);
  ::chmod((nginx_->Www() + "/slow/file.bin").c_str(), 0644);
  ASSERT_TRUE(nginx_->Start()) << nginx_->ErrorLog();
  const std::string get = BuildTreePath("tools/dravolin-get");

  // Without a limit: four ranges, each answered 206.
  ChildProcess fast({get, "-d", save_, nginx_->Url("/fast.bin")}, dir_.file("fast.log"));
  ASSERT_EQ(fast.Wait(60000), 0) << ReadWholeFile(dir_.file("fast.log"));
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/fast.bin"), testsupport::BodySha256Hex(91, fastSize));
  // nginx logs a response after its last byte went out, possibly after the download has ended.
  auto fastRanges = [&] {
    std::vector<AccessLine> lines;
    for (const AccessLine& l : ReadAccessLog(nginx_->AccessLog())) {
      if (l.uri == "/fast.bin" && !l.range.empty()) lines.push_back(l);
    }
    return lines;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fastRanges().size() < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<AccessLine> ranged = fastRanges();
  EXPECT_EQ(ranged.size(), 4u);
  for (const AccessLine& l : ranged) EXPECT_EQ(l.status, 206) << l.range;

  // With limit_rate on every connection: paused at about a third, then resumed by a new process.
  const std::string temp = save_ + "/file.bin.Dravolinpart";
  const std::vector<std::string> command = {get, "-d", save_, nginx_->Url("/slow/file.bin")};
  ChildProcess first(command, dir_.file("first.log"));
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat st {};
  // The temporary file is sparse: its allocated blocks show how much has arrived.
  while (!(::stat(temp.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_blocks) * 512 >= slowSize / 3)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    ASSERT_TRUE(first.Running()) << ReadWholeFile(dir_.file("first.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  first.Signal(SIGINT);
  ASSERT_EQ(first.Wait(30000), 130) << ReadWholeFile(dir_.file("first.log"));

  DravoSavedState saved;
  ASSERT_EQ(DravoStateFile::Decode(ReadWholeFile(temp + ".DravolinState"), static_cast<int64_t>(slowSize), saved),
            DravoStateFile::Verdict::Valid);
  std::set<std::string> expected;
  for (const DravoSavedSegment& s : saved.segments) {
    if (s.current <= s.end) expected.insert("bytes=" + std::to_string(s.current) + "-" + std::to_string(s.end));
  }
  // nginx logs a response when it has noticed its end: the first run's requests may reach the log
  // only now. Its lines are all in before the second run starts (one ranged request per segment).
  auto rangedLines = [&] {
    size_t n = 0;
    for (const AccessLine& l : ReadAccessLog(nginx_->AccessLog())) n += l.uri == "/slow/file.bin" && !l.range.empty();
    return n;
  };
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rangedLines() < saved.segments.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first run's requests are logged";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const size_t linesBefore = ReadAccessLog(nginx_->AccessLog()).size();

  ChildProcess second(command, dir_.file("second.log"));
  ASSERT_EQ(second.Wait(60000), 0) << ReadWholeFile(dir_.file("second.log"));
  EXPECT_EQ(testsupport::FileSha256Hex(save_ + "/file.bin"), testsupport::BodySha256Hex(92, slowSize));
  EXPECT_NE(::access(temp.c_str(), F_OK), 0);

  // nginx writes a log line when a response ends; the resumed requests are the ones after the
  // first run's lines that carry a range.
  std::set<std::string> asked;
  std::vector<AccessLine> all = ReadAccessLog(nginx_->AccessLog());
  for (size_t i = linesBefore; i < all.size(); ++i) {
    if (all[i].uri == "/slow/file.bin" && !all[i].range.empty()) asked.insert(all[i].range);
  }
  EXPECT_EQ(asked, expected);
}

}  // namespace
}  // namespace dravo
