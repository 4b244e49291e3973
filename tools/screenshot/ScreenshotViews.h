// The screenshot tool's views: what a view gets to build its picture from, and the helpers the
// views of every area share. An area's views live in a file of their own that adds them to the
// table through a registrar:
//
//   namespace {
//   void addTorrentViews(shot::ViewTable& table) { table.emplace("torrent-sheet", shot::View{...}); }
//   const shot::ViewRegistrar registrar(addTorrentViews);
//   }  // namespace
#pragma once

#include "app/AppServices.h"

#include <QSize>
#include <QString>

#include <functional>
#include <map>

class QMenu;
class QWidget;

namespace manager {
class DownloadManagerViewModel;
}
namespace ui {
class MainWindow;
}

namespace shot {

struct Context {
  manager::DownloadManagerViewModel& viewModel;
  app::AppServices services;
  int record = -1;  // --record N: the fixture record a view of one record shows
  bool selected = false;  // --selected: that record is selected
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
// A picture of `window` with `menu`'s own window painted over it where it opened.
QWidget* pictureWithMenu(ui::MainWindow* window, QMenu* menu);

}  // namespace shot
