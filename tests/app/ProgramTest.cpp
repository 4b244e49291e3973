#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/DownloadCompletionManager.h"
#include "app/Program.h"
#include "app/ProgramViews.h"
#include "browser/DravolinWebSocketServer.h"
#include "manager/ManagerServices.h"
#include "torrent/TorrentTool.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Windows that only count what the program asks of them.
class CountingViews : public app::ProgramViews {
 public:
  sources::QuickDownloadPresenter* quickDownload() override { return nullptr; }
  void showCompletionPopup(const model::DownloadItemPtr& item) override { popups << item->fileName(); }
  void showTray() override { ++trays; }
  QStringList popups;
  int trays = 0;
};

bool hasWebSocketServer() {
  const auto server = manager::ManagerServices::shared().browser().createWebSocketServer(nullptr);
  return dynamic_cast<browser::DravolinWebSocketServer*>(server.get()) != nullptr;
}

bool hasTorrentTool() { return dynamic_cast<torrent::TorrentTool*>(&manager::ManagerServices::shared().torrents()); }

}  // namespace

// What a run asks for is what the program registers and shows, and going away it leaves the
// download manager's stand-ins behind: a harness run never binds the extensions' port unasked.
TEST(Program, RegistersWhatItsOptionsAskForAndPutsTheStandInsBack) {
  struct Case {
    const char* name;
    app::ProgramOptions options;
    bool server;
    int trays;
  };
  app::ProgramOptions bridge;
  bridge.browserBridge = true;
  app::ProgramOptions tray;
  tray.tray = true;
  const Case cases[] = {
      {"plain", {}, false, 0},
      {"browser bridge", bridge, true, 0},
      {"tray", tray, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    {
      app::Program program(c.options);
      EXPECT_EQ(hasWebSocketServer(), c.server);
      EXPECT_TRUE(hasTorrentTool());

      auto views = std::make_unique<CountingViews>();
      CountingViews& shown = *views;
      program.setViews(std::move(views));
      EXPECT_EQ(shown.trays, c.trays);

      // A finished download's popup reaches the views once.
      auto item = std::make_shared<model::DownloadItem>(QStringLiteral("done.bin"), QStringLiteral("http://127.0.0.1:1/done.bin"),
                                                        10, model::DownloadItem::FileType::other);
      program.completions().showCompletionWindow(item);
      EXPECT_TRUE(testsupport::processEventsUntil([&] { return !shown.popups.isEmpty(); }));
      QCoreApplication::processEvents();
      EXPECT_EQ(shown.popups, QStringList{QStringLiteral("done.bin")});
    }
    EXPECT_FALSE(hasWebSocketServer());
    EXPECT_FALSE(hasTorrentTool());
  }
}
