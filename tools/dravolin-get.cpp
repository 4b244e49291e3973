// dravolin-get: runs one engine download the way the application's driver does, for tests,
// benchmarks and people.
//
//   dravolin-get [-o FILE_NAME] [-d SAVE_DIR] [--temp-dir DIR] [--overwrite] URL
//
// Progress goes to stderr about once a second. SIGINT or SIGTERM pauses the download (its resume
// state is written) and exits with status 130; the same command resumes it. Exit status 0 only
// when the file is in place; a failure exits 1 with the reason on stderr. A file that already
// exists at the destination is only replaced with --overwrite, or when this download's own working
// files show that it is being resumed.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/DravoDownloadManagerBridge.h"
#include "engine/DravoFileName.h"
#include "engine/DravoHttp.h"
#include "engine/DravoLog.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: dravolin-get [-o FILE_NAME] [-d SAVE_DIR] [--temp-dir DIR] [--overwrite] URL\n"
               "  -o FILE_NAME     name of the saved file (default: the last component of the URL)\n"
               "  -d SAVE_DIR      folder of the saved file (default: the current folder)\n"
               "  --temp-dir DIR   folder of the working files (default: the save folder)\n"
               "  --overwrite      replace a file that already exists at the destination\n"
               "SIGINT/SIGTERM pause the download (exit 130); running the same command resumes it.\n"
               "DRAVOLIN_LOG=1 prints the engine's diagnostic lines.\n");
}

std::string Bytes(int64_t n) {
  static const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int unit = 0;
  while (v >= 1024.0 && unit < 4) {
    v /= 1024.0;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, unit == 0 ? "%.0f %s" : "%.1f %s", v, kUnits[unit]);
  return buf;
}

void PrintProgress(const dravo::DravoDownloadStats& s) {
  std::string size = s.totalBytes > 0 ? Bytes(s.totalBytes) : "unknown size";
  std::string percent;
  if (s.totalBytes > 0) {
    percent = " (" + std::to_string(static_cast<int>(100.0 * static_cast<double>(s.downloadedBytes) /
                                                     static_cast<double>(s.totalBytes))) + "%)";
  }
  std::fprintf(stderr, "dravolin-get: %s / %s%s, %s/s, %d connection%s\n", Bytes(s.downloadedBytes).c_str(),
               size.c_str(), percent.c_str(), Bytes(static_cast<int64_t>(s.speed)).c_str(), s.activeConnections,
               s.activeConnections == 1 ? "" : "s");
}

// One status line on stderr, masked and escaped as the log writes its lines: a link's token or a
// line break in a link or a path never reaches the terminal as it is.
void Say(const std::string& text) {
  std::fprintf(stderr, "%s\n", dravo::CleanLogLine("dravolin-get: " + text).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const char* logSwitch = std::getenv("DRAVOLIN_LOG");
  dravo::SetLogEnabled(logSwitch && std::strcmp(logSwitch, "1") == 0);

  std::string name, saveDir = ".", tempDir, url;
  bool overwrite = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (arg == "-o") {
      ok = value(name);
    } else if (arg == "-d") {
      ok = value(saveDir);
    } else if (arg == "--temp-dir") {
      ok = value(tempDir);
    } else if (arg == "--overwrite") {
      overwrite = true;
    } else if (!arg.empty() && arg[0] == '-') {
      ok = false;
    } else if (url.empty()) {
      url = arg;
    } else {
      ok = false;
    }
    if (!ok) {
      Usage(stderr);
      return 2;
    }
  }
  if (url.empty() || saveDir.empty()) {
    Usage(stderr);
    return 2;
  }
  name = name.empty() ? dravo::FileNameFromURL(url) : dravo::SanitizeFileName(name);
  if (tempDir.empty()) tempDir = saveDir;

  // SIGINT and SIGTERM are taken below with sigtimedwait (looked for at least every 0.1 s); blocked before the engine's threads start,
  // so none of them receives the signal instead.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  dravo::DravoDownloadManagerBridge bridge(url, name, saveDir, tempDir, "", "", "");
  const std::string shownUrl = dravo::RedactURL(url);
  auto exists = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  };
  if (!overwrite && exists(bridge.finalFilePath()) && !exists(bridge.tempFilePath()) &&
      !exists(bridge.stateFilePath())) {
    Say(bridge.finalFilePath() + " already exists; use --overwrite to replace it");
    return 1;
  }
  Say(shownUrl + " -> " + bridge.finalFilePath());
  bridge.start();

  auto lastPrint = std::chrono::steady_clock::now();
  for (;;) {
    // The end of the download wakes this at once; a stop signal is seen within the wait.
    bridge.waitForEnd(100);
    timespec none{0, 0};
    int sig = sigtimedwait(&stopSignals, nullptr, &none);
    if (sig == SIGINT || sig == SIGTERM) {
      bridge.pause();
      dravo::DravoDownloadStats s = bridge.getStats();
      if (s.state == dravo::DravoDownloadState::Failed) {
        Say("failed: " + s.failureReason);
        return 1;
      }
      Say("paused at " + Bytes(s.downloadedBytes) + "; run the same command again to resume");
      return 130;
    }
    dravo::DravoDownloadStats s = bridge.getStats();
    if (s.state == dravo::DravoDownloadState::Finished) {
      struct stat st {};
      if (::stat(bridge.finalFilePath().c_str(), &st) != 0) {
        Say("failed: the file is not at " + bridge.finalFilePath());
        return 1;
      }
      Say("saved " + bridge.finalFilePath() + " (" + Bytes(static_cast<int64_t>(st.st_size)) + ")");
      return 0;
    }
    if (s.state == dravo::DravoDownloadState::Failed) {
      Say("failed: " + s.failureReason);
      return 1;
    }
    auto now = std::chrono::steady_clock::now();
    if (now - lastPrint >= std::chrono::seconds(1)) {
      PrintProgress(s);
      lastPrint = now;
    }
  }
}
