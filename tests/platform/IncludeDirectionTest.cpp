// The direction of the program's dependencies, checked on its sources: every `#include "..."`
// under src/ is an edge from the including file's layer to the included file's layer, and each
// edge must be one the table below allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Layers from the top: ui → app (the shell and the composition) → sources / browser / torrent /
// account → manager → model → platform. The engine hangs below the manager (the driver); the
// platform reaches it only for the engine's log sink and its file-name sanitizer. A layer may use
// every layer below it; the browser bridges hand their requests to the intake of the sources.
// Inside the interface, the kit is the bottom: it uses the platform alone.
const std::map<std::string, std::set<std::string>>& mayInclude() {
  static const std::set<std::string> belowManager = {"model", "platform", "engine"};
  static const std::set<std::string> belowNeighbours = {"manager", "model", "platform", "engine"};
  static const std::map<std::string, std::set<std::string>> table = {
      {"engine", {}},
      {"platform", {}},
      {"model", {"platform"}},
      {"manager", belowManager},
      {"sources", belowNeighbours},
      {"browser", {"sources", "manager", "model", "platform", "engine"}},
      {"torrent", belowNeighbours},
      {"account", belowNeighbours},
      {"app", {"sources", "browser", "torrent", "account", "manager", "model", "platform", "engine"}},
      {"ui/kit", {"platform"}},
      {"ui", {"ui/kit", "app", "sources", "browser", "torrent", "account", "manager", "model", "platform", "engine"}},
      // The executable's entry builds the program and its windows.
      {"main.cpp", {"ui/kit", "ui", "app", "sources", "browser", "torrent", "account", "manager", "model", "platform",
                    "engine"}},
  };
  return table;
}

// The only engine headers the platform layer includes.
const std::set<std::string> kPlatformEngineHeaders = {"engine/DravoLog.h", "engine/DravoFileName.h"};

// The layer of a path relative to src/ ("ui/main/MainWindow.h" is in "ui", "ui/kit/Painting.h"
// in "ui/kit"); empty for a path outside every layer.
std::string layerOf(const std::string& path) {
  const std::string top = path.substr(0, path.find('/'));
  if (top == "ui") return path.rfind("ui/kit/", 0) == 0 ? "ui/kit" : "ui";
  if (top == path) return path == "main.cpp" ? "main.cpp" : std::string();
  return top;
}

struct Edge {
  std::string file;
  std::string included;
};

std::vector<Edge> edgesOf(const fs::path& root) {
  std::vector<Edge> edges;
  const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      if (std::regex_search(line, match, include)) {
        edges.push_back({fs::relative(entry.path(), root).generic_string(), match[1].str()});
      }
    }
  }
  return edges;
}

// Why `edge` breaks the direction, or empty when it is allowed.
std::string violation(const Edge& edge) {
  const std::string from = layerOf(edge.file);
  const auto row = mayInclude().find(from);
  if (row == mayInclude().end()) return "its folder has no row in the table";
  const std::string to = layerOf(edge.included);
  if (to.empty() || to == "main.cpp") return "it names no header of a layer";
  if (to == from) return {};
  if (from == "platform" && to == "engine") {
    return kPlatformEngineHeaders.count(edge.included) ? std::string() : "the platform uses only the engine's log and names";
  }
  return row->second.count(to) ? std::string() : from + " may not use " + to;
}

std::string sourceRoot() { return DRAVOLIN_SOURCE_DIR "/src"; }

}  // namespace

TEST(IncludeDirection, TheTableDecidesEachEdge) {
  const struct {
    const char* file;
    const char* included;
    bool allowed;
  } cases[] = {
      {"ui/main/MainWindow.cpp", "app/AppServices.h", true},
      {"ui/main/MainWindow.cpp", "ui/kit/Painting.h", true},
      {"ui/kit/Animation.h", "platform/AnimationSwitch.h", true},
      {"ui/kit/Animation.cpp", "app/PerformanceManager.h", false},
      {"ui/kit/Painting.cpp", "ui/main/MainWindow.h", false},
      {"app/Program.cpp", "ui/main/MainWindow.h", false},
      {"sources/AddDownloadFlow.cpp", "app/URLEvents.h", false},
      {"sources/AddDownloadFlow.cpp", "manager/DownloadManagerViewModel.h", true},
      {"browser/BrowserBridge.cpp", "sources/DownloadIntake.h", true},
      {"torrent/TorrentService.cpp", "sources/DownloadIntake.h", false},
      {"sources/DownloadIntake.cpp", "browser/BrowserBridge.h", false},
      {"manager/DravoDownloadEngine.cpp", "engine/DravoDownloadManagerBridge.h", true},
      {"manager/DownloadManagerViewModel.cpp", "sources/AddDownloadFlow.h", false},
      {"model/SiteDomains.cpp", "engine/DravoHttp.h", false},
      {"model/URLParts.cpp", "platform/FileNames.h", true},
      {"platform/Log.cpp", "engine/DravoLog.h", true},
      {"platform/FileNames.cpp", "engine/DravoFileName.h", true},
      {"platform/Other.cpp", "engine/DravoHttp.h", false},
      {"platform/Defaults.cpp", "model/AppSettings.h", false},
      {"engine/DravoHttp.cpp", "platform/Log.h", false},
      {"main.cpp", "ui/main/ProgramWindows.h", true},
      {"newlayer/Thing.cpp", "platform/Log.h", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(violation({c.file, c.included}).empty(), c.allowed) << c.file << " -> " << c.included;
  }
}

TEST(IncludeDirection, EveryIncludeOfTheSourcesFollowsTheTable) {
  ASSERT_TRUE(fs::is_directory(sourceRoot())) << sourceRoot();
  const std::vector<Edge> edges = edgesOf(sourceRoot());
  ASSERT_GT(edges.size(), 500u) << "the sources were read";
  std::ostringstream broken;
  for (const Edge& edge : edges) {
    const std::string why = violation(edge);
    if (!why.empty()) broken << "  " << edge.file << " includes \"" << edge.included << "\": " << why << "\n";
  }
  EXPECT_TRUE(broken.str().empty()) << "includes against the direction of the layers:\n" << broken.str();
}
