// The screenshot tool's views: what a view gets to build its picture from, and the helpers the
// views of every area share. An area's views live in a file of their own that adds them to the
// table through a registrar:
//
//   namespace {
//   void addTorrentViews(shot::ViewTable& table) { table.emplace("torrent-sheet", shot::View{...}); }
//   const shot::ViewRegistrar registrar(addTorrentViews);
//   }  // namespace
#pragma once

#include "account/AccountMessages.h"
#include "account/AccountRecords.h"
#include "app/AppServices.h"
#include "ui/main/AboutView.h"

#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QMenu;
class QWidget;

namespace manager {
class DownloadManagerViewModel;
}
namespace ui {
class MainWindow;
}

namespace shot {

// The account a view of a signed-in user shows (--account FILE): the user in its stored form and,
// when the file has them, the statistics the account server returned for that user.
struct AccountPreview {
  std::optional<account::User> user;
  std::optional<account::UserStats> serverStats;
};

struct Context {
  manager::DownloadManagerViewModel& viewModel;
  app::AppServices services;
  int record = -1;  // --record N: the fixture record a view of one record shows
  bool selected = false;  // --selected: that record is selected
  AccountPreview account = {};  // --account FILE; views that show no signed-in user ignore it
};

struct View {
  const char* description;
  QSize size;  // the default size of the picture; empty: the view's own size
  std::function<QWidget*(Context&)> make;
  bool ofOneRecord = false;  // without --record, one picture per fixture record
  std::function<void()> undo = {};  // puts back what `make` changed outside the view model
};

using ViewTable = std::map<QString, View>;

// Adds an area's views to the table when the tool starts (a static object in the area's file).
struct ViewRegistrar {
  explicit ViewRegistrar(void (*add)(ViewTable&));
};

// `count` downloads running in the view model (the fixture's, then made-up ones).
void runDownloads(Context& c, int count);
// The main window with something raised over it.
QWidget* mainWindowWith(Context& c, const std::function<void(ui::MainWindow&)>& raise);
// The main window, shown at `size`, its events processed.
ui::MainWindow* shownMainWindow(Context& c, const QSize& size);
// The main window with the About sheet open at `tab`; the fixture's records are the saved list and
// its completed ones are counted in the statistics.
QWidget* aboutWindow(Context& c, ui::AboutView::TabType tab);
// A picture of `window` with `menu`'s own window painted over it where it opened.
QWidget* pictureWithMenu(ui::MainWindow* window, QMenu* menu);

}  // namespace shot
