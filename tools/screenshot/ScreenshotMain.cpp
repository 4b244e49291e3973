// Renders a named view of the program to a PNG, offscreen, with fixture records:
//   dravolin-screenshot VIEW --out PNG [--fixture FILE] [--account FILE] [--size WxH] [--record N] [--selected]
//                       [--offline]
//   dravolin-screenshot --all --out FOLDER [--fixture FILE] [--account FILE] [--offline]
//   dravolin-screenshot --list
// Time stands still while it renders: a picture shows each view at rest, however long it takes.
#include "ScreenshotViews.h"

#include "app/AppServices.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "app/UpdateManager.h"
#include "manager/DesktopFileOpener.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/DownloadItemCoding.h"
#include "model/JsonMemberReader.h"
#include "model/StatisticsManager.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "ui/kit/Animation.h"
#include "ui/main/Appearance.h"
#include "ui/kit/OverlayHost.h"
#include "ui/main/AboutView.h"
#include "ui/main/ContentView.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/MainMenu.h"
#include "ui/main/MainWindow.h"
#include "ui/main/DownloadCardList.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/card/CardLayout.h"
#include "ui/main/card/DownloadCardDelegate.h"
#include "ui/kit/Colors.h"
#include "manager/DownloadListModel.h"
#include "app/NetworkMonitor.h"
#include "ui/main/PerformanceModeIndicator.h"
#include "ui/main/SidebarView.h"
#include "ui/main/ToolbarView.h"
#include "ui/main/UpdateWindows.h"
#include "sources/DownloadIntake.h"
#include "ui/sources/AddDownloadSheet.h"
#include "ui/sources/QuickDownloadView.h"
#include "app/MenuBarSummary.h"
#include "ui/windows/MenuBarPopover.h"
#include "ui/windows/MenuBarStatusPicture.h"
#include "ui/windows/DownloadCompletionWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>

// Everything here is in the views' namespace, so that the files of other areas can use the helpers
// their header declares.
namespace shot {

// The view model counts the downloads that run itself and tells the performance manager: a view
// of so many running downloads gets that many running records (the fixture's, then made-up ones),
// and the view model publishes their count.
void runDownloads(Context& c, int count) {
  // This is a fixed pool of made-up downloads. At most ten records can be added, so a count beyond
  // the fixture's running records plus ten stops short.
  static const struct {
    const char* name;
    qint64 size;
    double progress;
    model::DownloadItem::FileType type;
  } made[] = {
      {"ubuntu-24.04.1-desktop-amd64.iso", 6203355136, 0.62, model::DownloadItem::FileType::other},
      {"Sintel_4K.mkv", 4412039168, 0.28, model::DownloadItem::FileType::video},
      {"symphony-no-9.flac", 512753664, 0.81, model::DownloadItem::FileType::audio},
      {"dataset-2025-q1.tar.gz", 2147483648, 0.47, model::DownloadItem::FileType::compressed},
      {"handbook.pdf", 48234496, 0.93, model::DownloadItem::FileType::document},
      {"Tears_of_Steel_1080p.mov", 1322254336, 0.15, model::DownloadItem::FileType::video},
      {"fedora-workstation-41.iso", 2517630976, 0.36, model::DownloadItem::FileType::other},
      {"podcast-episode-143.mp3", 84541440, 0.54, model::DownloadItem::FileType::audio},
      {"photos-2024.zip", 3221225472, 0.09, model::DownloadItem::FileType::compressed},
      {"setup-tool-3.3.0.deb", 48234496, 0.71, model::DownloadItem::FileType::executable},
  };
  // Works on a copy of the list and sets it back once, so the view model sees a single change.
  model::DownloadList records = c.viewModel.downloads();
  // Running records already in the fixture count toward `count`. Example: with three downloading
  // fixture records and a count of 6, three made-up records are added.
  int running = static_cast<int>(std::count_if(records.begin(), records.end(), [](const model::DownloadItemPtr& item) {
    return item->status() == model::DownloadItem::Status::downloading;
  }));
  // `i` walks the pool while `running` grows with each record added. The loop ends at `count` or
  // when the pool runs out.
  for (size_t i = 0; running < count && i < std::size(made); ++i, ++running) {
    const auto& m = made[i];
    const QString name = QString::fromLatin1(m.name);
    auto item = std::make_shared<model::DownloadItem>(name, QStringLiteral("https://example.com/files/") + name, m.size,
                                                      m.type);
    item->setStatus(model::DownloadItem::Status::downloading);
    item->setProgress(m.progress);
    // Downloaded bytes follow from size and progress, truncated. Example: 48234496 × 0.93 =
    // 44858081.28, stored as 44858081.
    item->setDownloadedSize(static_cast<qint64>(static_cast<double>(m.size) * m.progress));
    item->setInstantSpeed(3200000);
    item->setDownloadSpeed(QStringLiteral("3.2 MB/s"));
    item->setRemainingTime(QStringLiteral("02:10"));
    records.push_back(item);
  }
  c.viewModel.downloads.set(records);
  // Called after the list is set, so the published count includes the records just added.
  c.viewModel.updatePerformanceState();
}

// The main window with something raised over it.
QWidget* mainWindowWith(Context& c, const std::function<void(ui::MainWindow&)>& raise) {
  // The window exists before `raise` runs, so `raise` can reach its content view and overlays. The
  // caller owns the returned window.
  auto* window = new ui::MainWindow(c.viewModel, c.services);
  raise(*window);
  return window;
}

// One download card as the list shows it, on the window's panel.
class CardPreview : public QWidget {
 public:
  CardPreview(Context& c) {
    const auto& all = c.viewModel.downloads();
    // Clamps the chosen record into the list. With three records, --record 9 shows record 2, and
    // the -1 of no --record shows record 0. An empty list clamps to 0 but is left untouched.
    const int n = std::clamp(c.record, 0, std::max(0, static_cast<int>(all.size()) - 1));
    // The list is cut to that one record, so the list view has exactly one card to draw.
    if (!all.empty()) c.viewModel.downloads.set({all[static_cast<size_t>(n)]});
    // The selected id is read after the cut, from the one record that remains.
    if (c.selected && !all.empty()) c.viewModel.selectedDownloadIDs.set({c.viewModel.downloads().front()->id()});
    // The list model is owned here and must outlive the list view built over it. The destructor
    // deletes the view explicitly before members are destroyed.
    listModel_ = std::make_unique<manager::DownloadListModel>(c.viewModel);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(12, 12, 12, 12);
    list_ = new ui::DownloadsListView(c.viewModel, *listModel_, c.services, this);
    layout->addWidget(list_);
    const auto* item = c.viewModel.downloads().empty() ? nullptr : c.viewModel.downloads().front().get();
    // Uses the card's own row height, rounded up, for the record. With no record it uses 80.
    const int row = item ? static_cast<int>(std::ceil(ui::card::rowHeight(*item, c.services.network.isConnected()))) : 80;
    // Adds the list's spacing above and below the row, the 12-pixel margins top and bottom, and 2
    // pixels more. Example: a row of 100 with spacing s gives 100 + 2s + 26.
    height_ = row + 2 * ui::DownloadCardList::kSpacing + 24 + 2;
  }
  ~CardPreview() override { delete list_; }
  QSize sizeHint() const override { return QSize(660, height_); }
  ui::DownloadCardList& cards() const { return list_->cards(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Two material fills, one over the other, make the panel background under the card.
    painter.fillRect(rect(), ui::Material::hudWindow());
    painter.fillRect(rect(), ui::Material::ultraThin());
  }

 private:
  std::unique_ptr<manager::DownloadListModel> listModel_;
  ui::DownloadsListView* list_;
  int height_;
};

// The main window with the file-conflict dialog of `type` over it, about `fileName` when given.
QWidget* conflictDialog(Context& c, manager::DownloadManagerViewModel::DialogType type, const QString& fileName = {}) {
  return mainWindowWith(c, [&c, type, fileName](ui::MainWindow&) {
    using Type = manager::DownloadManagerViewModel::DialogType;
    // Every dialog type except downloadAlreadyExists shows a finished document of 13002342 bytes.
    // downloadAlreadyExists shows a video of 861929472 bytes still in the list.
    const bool finished = type != Type::downloadAlreadyExists;
    // An empty `fileName` takes the default name for the type.
    const QString name = !fileName.isEmpty() ? fileName
                         : finished         ? QStringLiteral("Quarterly-Report-2024.pdf")
                                            : QStringLiteral("Mountain Timelapse 4K.mp4");
    auto item = std::make_shared<model::DownloadItem>(name, QStringLiteral("https://example.com/files/") + name,
                                                      finished ? 13002342 : 861929472,
                                                      finished ? model::DownloadItem::FileType::document
                                                               : model::DownloadItem::FileType::video);
    // The size text is formatted from the item's own size, so the dialog and the record agree.
    c.viewModel.unifiedDialogInfo.set(manager::DownloadManagerViewModel::UnifiedDialogInfo{
        type, name, manager::DownloadManagerViewModel::formatBytes(item->fileSize()), item});
    // The completion does nothing with whichever action is chosen.
    c.viewModel.unifiedDialogCompletion = [](manager::DownloadManagerViewModel::FileAction) {};
    c.viewModel.showUnifiedDownloadDialog.set(true);
  });
}

// The main window asking about an incomplete file it found.
QWidget* incompleteQuestion(Context& c) {
  return mainWindowWith(c, [&c](ui::MainWindow&) {
    const QString name = QStringLiteral("debian-12.5.0-amd64-netinst.iso");
    auto item = std::make_shared<model::DownloadItem>(name, QStringLiteral("https://example.com/") + name, 659554304,
                                                      model::DownloadItem::FileType::other);
    manager::DownloadManagerViewModel::IncompleteDownloadQuestion question;
    question.message = QStringLiteral("Incomplete Download Found");
    // The message reports 241172480 bytes downloaded of the record's 659554304.
    question.informativeText = QStringLiteral("The file '") + name + QStringLiteral("' exists but is incomplete (") +
                               manager::DownloadManagerViewModel::formatBytes(241172480) +
                               QStringLiteral(" downloaded). Would you like to resume?");
    question.buttons = {QStringLiteral("Resume"), QStringLiteral("Start Over"), QStringLiteral("Download with New Name"),
                        QStringLiteral("Cancel")};
    question.item = item;
    c.viewModel.incompleteDownloadQuestion.set(question);
    c.viewModel.showIncompleteDownloadQuestion.set(true);
  });
}

// One download card with its "more" menu open below the ellipsis: a picture of the card with the
// menu's own window painted over it where it opened.
QWidget* cardWithMenuOpen(Context& c) {
  auto* preview = new CardPreview(c);
  // Reserves room below the card for the menu. The picture is the preview's size, so any part of
  // the menu lower than that is clipped.
  constexpr int kMenuRoom = 250;
  preview->resize(preview->sizeHint() + QSize(0, kMenuRoom));
  preview->show();
  // Three turns of the event loop let the list lay out and create its card before the index and
  // its rectangle are read.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ui::DownloadCardList& cards = preview->cards();
  const QModelIndex index = cards.model()->index(0, 0);
  const auto* item = index.isValid() ? ui::card::DownloadCardDelegate::recordOf(index) : nullptr;
  QMenu* menu = nullptr;
  // The menu is a window of its own, so the preview's `grab()` never contains it. It is grabbed
  // separately and painted in below.
  if (item) menu = cards.cardDelegate().openMoreMenuBelowEllipsis(*item, cards.visualRect(index), cards.viewport());
  QApplication::processEvents();
  QPixmap picture = preview->grab();
  if (menu && menu->isVisible()) {
    QPainter painter(&picture);
    // The offset is the menu's global position minus the preview's. Example: a menu at (410, 300)
    // over a preview at (100, 100) is painted at (310, 200).
    painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - preview->mapToGlobal(QPoint(0, 0)), menu->grab());
    menu->close();
  }
  auto* label = new QLabel;
  label->setPixmap(picture);
  // `Qt::Window` keeps the preview a separate window rather than a widget drawn inside the label.
  // `hide()` keeps it out of what gets rendered.
  preview->setParent(label, Qt::Window);  // goes with the picture
  preview->hide();
  return label;
}

// The quick-download window's content with a pending request, probed or being probed, or with a
// local file's link that "Download" refused.
enum class QuickState { probed, checking, refused };
QWidget* quickDownload(Context& c, QuickState state) {
  const bool refused = state == QuickState::refused;
  // The refused state uses a file: link and the other states an https link. The file name is the
  // same in all three.
  c.viewModel.pendingURL.set(refused ? QStringLiteral("file:///home/user/Documents/Quarterly-Report-2024.pdf")
                                     : QStringLiteral("https://example.com/files/Quarterly-Report-2024.pdf"));
  c.viewModel.pendingFileName.set(QStringLiteral("Quarterly-Report-2024.pdf"));
  auto* host = new QWidget;
  host->setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(host);
  auto& flow = c.services.intake.flow();
  auto* view = new ui::QuickDownloadView(c.viewModel, flow, c.services.performance, [] {}, host);
  layout->addWidget(view, 0, Qt::AlignCenter);
  // The probe's state, without reaching the network.
  flow.resolveLinkInBackground(c.viewModel, QString());
  // The flags are set after `resolveLinkInBackground`, so the state's own values are the last ones
  // written.
  c.viewModel.isResolvingLink.set(state == QuickState::checking);
  if (state == QuickState::probed) c.viewModel.resolvedFileSize.set(QStringLiteral("12.40 MB"));
  // Only the refused state presses Download, on the file: link, so the view shows its refusal.
  if (refused) view->startQuickDownload();
  return host;
}

// The main window with the quality sheet open in one of its states, without reaching the service.
enum class QualityState { list, fetching, processing, empty };
QWidget* qualitySheet(Context& c, QualityState state) {
  return mainWindowWith(c, [&c, state](ui::MainWindow&) {
    auto& vm = c.viewModel;
    vm.ytdownPendingURL.set(QStringLiteral("https://www.youtube.com/watch?v=a1b2c3"));
    vm.ytdownPendingFileName.set(QStringLiteral("Mountain Timelapse.mp4"));
    // Only the list and processing states get qualities. Fetching and empty leave
    // `ytdownQualities` as the fresh view model had it.
    if (state == QualityState::list || state == QualityState::processing) {
      auto quality = [](const char* url, const char* res, const char* text, std::optional<QString> size) {
        model::YtdownQuality q;
        q.mediaUrl = QString::fromLatin1(url);
        q.mediaRes = QString::fromLatin1(res);
        q.mediaQuality = QString::fromLatin1(text);
        q.mediaFileSize = std::move(size);
        return q;
      };
      // The 480 entry has no size, so the sheet shows one quality whose size is unknown.
      vm.ytdownQualities.set({quality("m/2160", "3840x2160", "4K Ultra HD", QStringLiteral("812.4 MB")),
                              quality("m/1080", "1920x1080", "Full HD", QStringLiteral("214.7 MB")),
                              quality("m/720", "1280x720", "HD", QStringLiteral("96.3 MB")),
                              quality("m/480", "854x480", "SD", std::nullopt),
                              quality("m/360", "640x360", "SD", QStringLiteral("21.9 MB"))});
    }
    // Both flags are written in every state. At most one of fetching and processing is true, and
    // neither is true for list and empty.
    vm.isFetchingQualities.set(state == QualityState::fetching);
    vm.isProcessingYtdown.set(state == QualityState::processing);
    if (state == QualityState::processing) vm.ytdownProcessingMessage.set(QStringLiteral("Processing: 42%"));
    vm.showQualitySelection.set(true);
  });
}

// The main window with one of the update check's windows, without reaching the feed.
QWidget* updateWindow(Context& c, ui::UpdateWindowKind kind) {
  return mainWindowWith(c, [kind](ui::MainWindow& w) {
    app::UpdateInfo info;
    info.version = QStringLiteral("2.1.0");
    info.title = QStringLiteral("Dravolin 2.1");
    info.releaseNotes = QStringLiteral("<ul><li>Faster segmented downloads on slow links</li><li>The quick-download "
                                       "window takes links that arrive together one after another</li></ul>");
    // Every kind gets the same release notes and error text. Which of them appears is up to the
    // window of that kind.
    w.updateWindows().present(kind, info,
                              QStringLiteral("Host localhost not found"));
  });
}

// The completion popup of one fixture record, as it rests on screen after its entrance.
QWidget* completionPopup(Context& c) {
  const auto& all = c.viewModel.downloads();
  model::DownloadItemPtr item;
  if (all.empty()) {
    item = std::make_shared<model::DownloadItem>(QStringLiteral("annual-report-2025.pdf"),
                                                 QStringLiteral("https://example.com/annual-report-2025.pdf"), 0,
                                                 model::DownloadItem::FileType::document);
  } else {
    // The record is clamped into the list, but unlike CardPreview the list is not cut. An empty
    // fixture instead gets a made-up document of size 0.
    item = all[static_cast<size_t>(std::clamp(c.record, 0, static_cast<int>(all.size()) - 1))];
  }
  // The opener is static, so it outlives each popup handed it across renders in --all.
  static manager::DesktopFileOpener opener;  // nothing is opened in a picture
  return new ui::DownloadCompletionWindow(item, opener, c.services.performance);
}

ui::SidebarView& sidebarOf(ui::MainWindow& window) { return *window.contentView().downloadManagerWindow().sidebar(); }

// The main window with the About sheet open at `tab`. The fixture's records are the saved list,
// and its completed ones are counted in the statistics, so the tabs have something to show.
QWidget* aboutWindow(Context& c, ui::AboutView::TabType tab) {
  c.viewModel.saveDownloads();
  for (const auto& item : c.viewModel.downloads()) {
    // The shared StatisticsManager is one for the whole process, so what is recorded here stays
    // for the views rendered after it in --all.
    if (item->status() == model::DownloadItem::Status::completed) model::StatisticsManager::shared().recordDownload(*item);
  }
  return mainWindowWith(c, [tab](ui::MainWindow& w) {
    sidebarOf(w).setShowAbout(true);
    // A missing layer or view leaves the About sheet on its default tab.
    if (auto* layer = w.contentView().overlays().layer(QStringLiteral("aboutSheet"))) {
      if (auto* about = layer->findChild<ui::AboutView*>()) about->selectTab(tab);
    }
  });
}

// A picture of `window` with `menu`'s own window painted over it where it opened; the window goes
// with the picture.
QWidget* pictureWithMenu(ui::MainWindow* window, QMenu* menu) {
  // One turn of the event loop lets the menu's window appear before either picture is taken.
  QApplication::processEvents();
  QPixmap picture = window->grab();
  if (menu && menu->isVisible()) {
    QPainter painter(&picture);
    painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), menu->grab());
    menu->hide();
  }
  auto* label = new QLabel;
  label->setPixmap(picture);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The window becomes a hidden window child of the label, so deleting the label in renderView
  // deletes the window too.
  window->setParent(label, Qt::Window);
  window->hide();
  return label;
}

// Unlike `mainWindowWith`, this sizes and shows the window at once, so the menu bar and toolbar
// have screen positions for a menu to open at.
ui::MainWindow* shownMainWindow(Context& c, const QSize& size) {
  auto* window = new ui::MainWindow(c.viewModel, c.services);
  window->resize(size);
  window->show();
  QApplication::processEvents();
  return window;
}

// The main window with the menu of that title open.
QWidget* windowWithMenuOpen(Context& c, const QString& title, const QSize& size) {
  ui::MainWindow* window = shownMainWindow(c, size);
  QMenuBar* bar = window->menuBar();
  QMenu* menu = nullptr;
  // If several menus share the title, the last one wins. No match leaves `menu` null, and the
  // picture is the bare window.
  for (QAction* action : bar->actions()) {
    if (action->text() == title) {
      menu = action->menu();
      bar->setActiveAction(action);
    }
  }
  return pictureWithMenu(window, menu);
}

// The main window with the toolbar's actions menu, or its add menu, open.
QWidget* windowWithToolbarMenuOpen(Context& c, bool actions, const QSize& size) {
  ui::MainWindow* window = shownMainWindow(c, size);
  ui::ToolbarView& toolbar = window->contentView().toolbar();
  if (actions) {
    toolbar.showActionsMenu();
  } else {
    toolbar.showAddMenu();
  }
  // The same flag picks the menu to paint, so the picture holds the menu that was opened.
  return pictureWithMenu(window, actions ? toolbar.actionsMenu() : toolbar.addMenu());
}

// A picture on a transparent background, as the panel gets it.
class PictureView : public QWidget {
 public:
  // A translucent background keeps unpainted pixels transparent in the saved PNG.
  explicit PictureView(QImage image) : image_(std::move(image)) { setAttribute(Qt::WA_TranslucentBackground); }
  QSize sizeHint() const override { return image_.size(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Source composition copies the image's alpha as it is instead of blending it over what lies
    // beneath.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

// The tray item's icon for the fixture's records: the drawn picture while some record downloads,
// the symbol otherwise.
QWidget* statusPicture(Context& c) {
  // When the summary is idle the picture is the fixed symbol at the tray picture height. Otherwise
  // it is drawn from the summary's speed and progress.
  const auto summary = app::menubar::statusSummary(c.viewModel.downloads());
  if (summary.idle()) return new PictureView(ui::idleStatusImage(app::menubar::kPictureHeight));
  return new PictureView(ui::makeStatusImage(summary.speed, summary.progress));
}

// The table of the views drawn here; the views of other areas are added by their registrars.
ViewTable builtInViews() {
  // Each entry holds a name, a description, a default size, the maker, and optionally a one-record
  // flag and an undo. An invalid default size means the widget's size hint. The one-record flag
  // gives one picture per record, and the undo runs after rendering.
  return ViewTable{
      {"icon",
       {"the application icon", QSize(256, 256),
        [](Context&) -> QWidget* {
          auto* label = new QLabel;
          label->setAlignment(Qt::AlignCenter);
          label->setPixmap(QApplication::windowIcon().pixmap(QSize(256, 256)));
          return label;
        }}},
      {"main",
       {"the main window", QSize(1200, 800),
        [](Context& c) { return new ui::MainWindow(c.viewModel, c.services); }}},
      {"card",
       {"one download card (--record N; without it one picture per record, OUT-N-status.png)", QSize(),
        [](Context& c) -> QWidget* { return new CardPreview(c); }, true}},
      {"completion-popup",
       {"the completion popup of one record (--record N; without it one picture per record); its size line reads "
        "the file at the record's folder and name (a torrent's: the record's size)",
        QSize(500, 160), [](Context& c) { return completionPopup(c); }, true}},
      {"card-menu",
       {"one download card with its menu open (--record N; without it one picture per record)", QSize(),
        [](Context& c) { return cardWithMenuOpen(c); }, true}},
      {"dialog:fileAlreadyDownloaded",
       {"the main window with the file-conflict dialog for a file already downloaded", QSize(1200, 800),
        [](Context& c) { return conflictDialog(c, manager::DownloadManagerViewModel::DialogType::fileAlreadyDownloaded); }}},
      {"dialog:downloadAlreadyExists",
       {"the file-conflict dialog for a download already in the list", QSize(1200, 800),
        [](Context& c) { return conflictDialog(c, manager::DownloadManagerViewModel::DialogType::downloadAlreadyExists); }}},
      {"dialog:downloadAlreadyExistsComplete",
       {"the file-conflict dialog for a completed download already in the list", QSize(1200, 800),
        [](Context& c) {
          return conflictDialog(c, manager::DownloadManagerViewModel::DialogType::downloadAlreadyExistsComplete);
        }}},
      {"dialog:longName",
       {"the file-conflict dialog for a file already downloaded whose name takes the longest 255 bytes, without a space",
        QSize(1200, 800),
        [](Context& c) {
          return conflictDialog(c, manager::DownloadManagerViewModel::DialogType::fileAlreadyDownloaded,
                                QString(251, QLatin1Char('a')) + QStringLiteral(".zip"));
        }}},
      {"incomplete",
       {"the main window asking about an incomplete file it found", QSize(1200, 800),
        [](Context& c) { return incompleteQuestion(c); }}},
      {"limit-warning",
       {"the main window with the warning about the limit of concurrent downloads", QSize(1200, 800),
        [](Context& c) {
          // The warning is shown over `kDownloadLimit` running records, taken from the fixture
          // first and then the pool.
          runDownloads(c, manager::DownloadManagerViewModel::kDownloadLimit);
          return mainWindowWith(c, [&](ui::MainWindow&) { c.viewModel.showDownloadLimitWarning.set(true); });
        }}},
      {"list-save-error",
       {"the main window telling that the download list could not be saved", QSize(1200, 800),
        [](Context& c) {
          return mainWindowWith(c, [&](ui::MainWindow&) {
            c.viewModel.listSaveError.set(QStringLiteral("No space left on device"));
            c.viewModel.showListSaveError.set(true);
          });
        }}},
      {"downloads-access-alert",
       {"the main window with the alert for a Downloads folder that cannot be listed", QSize(1200, 800),
        [](Context& c) {
          // The Downloads folder is a file here, so it cannot be listed.
          const QString downloads = platform::Paths::downloads();
          // Replaces the Downloads folder with a file at the same path. The undo entry below puts
          // a folder back.
          QDir(downloads).removeRecursively();
          // Opening for writing creates the empty file. The temporary QFile closes it at the end
          // of the statement.
          QFile(downloads).open(QIODevice::WriteOnly);
          return mainWindowWith(c, [&](ui::MainWindow&) { c.viewModel.checkDownloadsFolderAccess(); });
        },
        false,
        [] {
          // The undo runs after each render of this view, so views drawn later in --all find a
          // Downloads folder again.
          const QString downloads = platform::Paths::downloads();
          QFile::remove(downloads);
          QDir().mkpath(downloads);
        }}},
      {"add-sheet",
       {"the main window with the add-download sheet open", QSize(1200, 800),
        [](Context& c) {
          return mainWindowWith(c, [&](ui::MainWindow&) {
            c.viewModel.pendingURL.set(QStringLiteral("https://example.com/files/archive.zip"));
            c.viewModel.showAddDownload.set(true);
          });
        }}},
      {"add-sheet-refused",
       {"the add-download sheet refusing two lines of text", QSize(1200, 800),
        [](Context& c) {
          return mainWindowWith(c, [&](ui::MainWindow& w) {
            // Two links on two lines. Pressing start lets the sheet show its refusal. If the layer
            // or sheet is missing, the sheet is pictured unpressed.
            c.viewModel.pendingURL.set(QStringLiteral("https://example.com/files/a.zip\nhttps://example.com/files/b.zip"));
            c.viewModel.showAddDownload.set(true);
            if (auto* layer = w.contentView().overlays().layer(QStringLiteral("addDownloadSheet"))) {
              if (auto* sheet = layer->findChild<ui::AddDownloadSheet*>()) sheet->startDownload();
            }
          });
        }}},
      {"quality",
       {"the main window with the quality sheet listing a video's qualities", QSize(1200, 800),
        [](Context& c) { return qualitySheet(c, QualityState::list); }}},
      {"quality-fetching",
       {"the quality sheet while the qualities are listed", QSize(1200, 800),
        [](Context& c) { return qualitySheet(c, QualityState::fetching); }}},
      {"quality-processing",
       {"the quality sheet while a chosen quality is prepared", QSize(1200, 800),
        [](Context& c) { return qualitySheet(c, QualityState::processing); }}},
      {"quality-empty",
       {"the quality sheet when the service found no quality", QSize(1200, 800),
        [](Context& c) { return qualitySheet(c, QualityState::empty); }}},
      {"quick-download",
       {"the quick-download window with a request whose size the probe found", QSize(560, 460),
        [](Context& c) { return quickDownload(c, QuickState::probed); }}},
      {"quick-download-checking",
       {"the quick-download window while the probe measures the link", QSize(560, 460),
        [](Context& c) { return quickDownload(c, QuickState::checking); }}},
      {"quick-download-refused",
       {"the quick-download window refusing a local file's link", QSize(560, 460),
        [](Context& c) { return quickDownload(c, QuickState::refused); }}},
      {"about",
       {"the main window with the About sheet on its Overview tab", QSize(1200, 800),
        [](Context& c) { return aboutWindow(c, ui::AboutView::TabType::overview); }}},
      {"about-statistics",
       {"the About sheet on its Statistics tab", QSize(1200, 800),
        [](Context& c) { return aboutWindow(c, ui::AboutView::TabType::statistics); }}},
      {"about-app",
       {"the About sheet on its About App tab", QSize(1200, 800),
        [](Context& c) { return aboutWindow(c, ui::AboutView::TabType::about); }}},
      {"menu",
       {"the main window with its Edit menu open", QSize(1200, 800),
        [](Context& c) { return windowWithMenuOpen(c, QStringLiteral("Edit"), QSize(1200, 800)); }}},
      {"menu-application",
       {"the main window with its Dravolin menu open", QSize(1200, 800),
        [](Context& c) { return windowWithMenuOpen(c, QStringLiteral("Dravolin"), QSize(1200, 800)); }}},
      {"about-alert",
       {"the main window with the About Dravolin message box", QSize(1200, 800),
        [](Context& c) { return mainWindowWith(c, [](ui::MainWindow& w) { w.mainMenu().showAboutPanel(); }); }}},
      {"help-alert",
       {"the main window with the Dravolin Help message box", QSize(1200, 800),
        [](Context& c) { return mainWindowWith(c, [](ui::MainWindow& w) { w.mainMenu().showHelp(); }); }}},
      {"update-status",
       {"the main window with the Update Status message box while an update is available", QSize(1200, 800),
        [](Context& c) {
          return mainWindowWith(c, [](ui::MainWindow& w) {
            app::UpdateStatus available;
            available.kind = app::UpdateStatus::Kind::available;
            available.info.version = QStringLiteral("2.1.0");
            // The message box combines the real version and build with a made-up status that has
            // 2.1.0 available.
            w.mainMenu().showAlert(app::MenuCommands::updateStatusAlert(app::UpdateManager::currentVersion(),
                                                                        app::UpdateManager::currentBuild(),
                                                                        app::UpdateManager::statusText(available), true));
          });
        }}},
      {"update-checking",
       {"the main window while the user's update check runs", QSize(1200, 800),
        [](Context& c) { return updateWindow(c, ui::UpdateWindowKind::checking); }}},
      {"update-up-to-date",
       {"the main window after the user's update check found nothing newer", QSize(1200, 800),
        [](Context& c) { return updateWindow(c, ui::UpdateWindowKind::upToDate); }}},
      {"update-found",
       {"the main window with the update an update check found", QSize(1200, 800),
        [](Context& c) { return updateWindow(c, ui::UpdateWindowKind::found); }}},
      {"update-failed",
       {"the main window after the user's update check failed", QSize(1200, 800),
        [](Context& c) { return updateWindow(c, ui::UpdateWindowKind::failed); }}},
      {"toolbar-actions-menu",
       {"the main window with the toolbar's actions menu open (the first record selected)", QSize(1200, 800),
        [](Context& c) {
          const auto& all = c.viewModel.downloads();
          // The first record is selected before the window exists, so the actions menu opens with
          // a selection.
          if (!all.empty()) c.viewModel.selectedDownloadIDs.set({all.front()->id()});
          return windowWithToolbarMenuOpen(c, true, QSize(1200, 800));
        }}},
      {"toolbar-add-menu",
       {"the main window with the toolbar's add menu open", QSize(1200, 800),
        [](Context& c) { return windowWithToolbarMenuOpen(c, false, QSize(1200, 800)); }}},
      {"delete-confirmation",
       {"the main window asking before it deletes every download", QSize(1200, 800),
        [](Context& c) {
          return mainWindowWith(c, [](ui::MainWindow& w) {
            w.contentView().toolbar().requestDelete(ui::DeleteAction::all);
          });
        }}},
      {"performance-mode",
       {"the main window in performance mode (six active downloads): the summary pill shows the badge",
        QSize(1200, 800),
        [](Context& c) {
          // Six running records, from the fixture first and then the pool, put the window in
          // performance mode.
          runDownloads(c, 6);
          return new ui::MainWindow(c.viewModel, c.services);
        }}},
      {"sidebar-video",
       {"the main window with the Video category chosen", QSize(1200, 800),
        [](Context& c) {
          return mainWindowWith(c, [&](ui::MainWindow&) { c.viewModel.selectedCategory.set(QStringLiteral("video")); });
        }}},
      {"speed-limit-menu",
       {"the sidebar's speed-limit menu with 5 MB/s chosen", QSize(160, 130),
        [](Context& c) -> QWidget* {
          auto* window = new ui::MainWindow(c.viewModel, c.services);
          ui::SidebarView& sidebar = sidebarOf(*window);
          // The speed is chosen before the menu opens, so the open menu shows that choice.
          sidebar.selectSpeedLimit(QStringLiteral("5 MB/s"));
          sidebar.showSpeedLimitMenu();
          QMenu* menu = sidebar.speedLimitMenu();
          // Detached from the sidebar, the menu becomes the top-level widget that renderView
          // resizes and grabs.
          menu->setParent(nullptr);  // the picture is of the menu alone
          // The never-shown window becomes a window child of the menu, so deleting the menu in
          // renderView deletes the window too.
          window->setParent(menu, Qt::Window);  // and the window goes with it
          return menu;
        }}},
      {"status-picture",
       {"the tray item's icon for the fixture's records (transparent where nothing is drawn)", QSize(),
        [](Context& c) { return statusPicture(c); }}},
      {"popover",
       {"the tray item's popover of running downloads for the fixture's records", QSize(),
        [](Context& c) -> QWidget* { return new ui::MenuBarPopover(c.viewModel, [] {}); }}},
      {"performance-badge",
       {"the performance-mode badge (six active downloads) on the window background", QSize(220, 60),
        [](Context& c) -> QWidget* {
          runDownloads(c, 6);
          auto* host = new QWidget;
          host->setAutoFillBackground(true);
          auto* layout = new QHBoxLayout(host);
          // The badge reads the performance manager, which `runDownloads` has just told of six
          // running downloads.
          layout->addWidget(new ui::PerformanceModeIndicator(c.services.performance), 0, Qt::AlignCenter);
          return host;
        }}},
  };
}

std::vector<void (*)(ViewTable&)>& registeredAdders() {
  // A function-local static is built on first use. Registrars in other files, constructed during
  // static initialization in any order, find the vector ready before they push to it.
  static std::vector<void (*)(ViewTable&)> adders;
  return adders;
}

// Each registrar object at namespace scope adds its function once, at startup.
ViewRegistrar::ViewRegistrar(void (*add)(ViewTable&)) { registeredAdders().push_back(add); }

const ViewTable& views() {
  // Built once, on the first call: the built-in table first, then each registered adder in the
  // order they registered.
  static const ViewTable all = [] {
    ViewTable table = builtInViews();
    for (auto* add : registeredAdders()) add(table);
    return table;
  }();
  return all;
}

// The picture's file for `view` in --all mode: the view's name, with ":" written as "-".
QString fileFor(const QString& folder, const QString& view) {
  // Example: "dialog:longName" in folder out becomes out/dialog-longName.png.
  return folder + QLatin1Char('/') + QString(view).replace(QLatin1Char(':'), QLatin1Char('-')) + QStringLiteral(".png");
}

// Renders one view into `out` with a view model of its own holding `records`; a view of one
// record without a chosen record writes one picture per record, OUT-N-status.png.
bool renderView(const View& view, const model::DownloadList& records, const app::AppServices& services,
                const AccountPreview& account, const QSize& sizeOption, int record, bool selected,
                const QString& out, platform::ManualClock& clock) {
  // Each call gets a fresh view model, so what one view sets never reaches the next. It is
  // destroyed when renderView returns.
  manager::DownloadManagerViewModel viewModel;
  viewModel.downloads.set(records);
  Context context{viewModel, services, record, selected, account};
  // --size wins over the view's size. When both are invalid, the widget's size hint is used.
  const QSize size = sizeOption.isValid() ? sizeOption : view.size;
  const auto render = [&](const QString& file) {
    // The unique_ptr deletes the widget after its picture is saved. Its children go with it,
    // including any window reparented to it.
    std::unique_ptr<QWidget> widget(view.make(context));
    widget->resize(size.isValid() ? size : widget->sizeHint());
    widget->show();
    // Three rounds give queued events, and the work they schedule for now, a chance to settle
    // before the grab.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      clock.runPending();  // what is due now runs; nothing later comes due
    }
    // `grab()` renders the widget offscreen. A failed save reports the file and returns false,
    // which in the per-record loop skips the remaining records.
    if (!widget->grab().save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return false;
    }
    return true;
  };
  bool ok = true;
  // Writes one picture at `out` for any view not of one record, or for a one-record view when
  // --record was given.
  if (!view.ofOneRecord || context.record >= 0) {
    ok = render(out);
  } else {
    const QFileInfo file(out);
    // Example: out shots/card.png and record 1 give shots/card-1-STATUS.png, with the record's
    // status text in lower case.
    const QString stem = file.path() + QLatin1Char('/') + file.completeBaseName();
    for (size_t n = 0; ok && n < records.size(); ++n) {
      // The list is restored each time because a view such as CardPreview cuts it down to one
      // record.
      viewModel.downloads.set(records);
      context.record = static_cast<int>(n);
      const QString status = model::DownloadItem::statusText(records[n]->status()).toLower();
      ok = render(QStringLiteral("%1-%2-%3.png").arg(stem).arg(n).arg(status));
    }
  }
  // The undo runs whether or not rendering succeeded.
  if (view.undo) view.undo();
  return ok;
}

// The account of --account FILE: a JSON object with "user" (a user in its stored form) and,
// optionally, "serverStats" (the server's statistics payload). Nothing when the file is unreadable
// or breaks a rule (the message says why).
std::optional<AccountPreview> readAccount(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    return std::nullopt;
  }
  QString error;
  // At most 1 << 20 bytes (1 MiB) are read, so only the start of a longer file reaches the parser.
  const std::optional<QJsonObject> object = model::parseJsonObject(file.read(1 << 20), &error);
  if (!object) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
    return std::nullopt;
  }
  AccountPreview account;
  if (!object->value(QStringLiteral("user")).isObject()) {
    std::fprintf(stderr, "%s holds no \"user\" object\n", qPrintable(path));
    return std::nullopt;
  }
  account.user = account::User::fromJson(object->value(QStringLiteral("user")).toObject(), &error);
  if (!account.user) {
    std::fprintf(stderr, "%s: user: %s\n", qPrintable(path), qPrintable(error));
    return std::nullopt;
  }
  const QJsonValue stats = object->value(QStringLiteral("serverStats"));
  // An absent or null serverStats means none. Any other value must be an object that parses, or
  // the whole account is refused.
  if (!stats.isUndefined() && !stats.isNull()) {
    account.serverStats = stats.isObject() ? account::UserStats::fromJson(stats.toObject(), &error) : std::nullopt;
    if (!account.serverStats) {
      std::fprintf(stderr, "%s: serverStats: %s\n", qPrintable(path),
                   qPrintable(stats.isObject() ? error : QStringLiteral("not an object")));
      return std::nullopt;
    }
  }
  return account;
}

}  // namespace shot

int main(int argc, char* argv[]) {
  using namespace shot;
  // An existing QT_QPA_PLATFORM is kept. Otherwise the offscreen platform draws without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The view model reads and writes the user's settings: keep them in a throwaway home.
  QTemporaryDir home;
  // HOME is set before QApplication is built, so paths derived from it land in the temporary
  // directory. That directory is removed when `home` goes out of scope at exit.
  qputenv("HOME", home.path().toUtf8());
  // With these unset, the XDG folders fall back to paths under the new HOME.
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) qunsetenv(var);
  const QString runtime = home.path() + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  // Qt expects a runtime directory that only its owner can use and warns otherwise.
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  QApplication application(argc, argv);
  ui::applyAppearance();
  // A picture shows every view at rest: no animation, and time stands still at the moment the tool
  // started (what the windows schedule for later never comes due while they are drawn).
  ui::kit::setAnimationsSuppressed(true);
  // The clock is fixed at the start time and installed as the current clock before any service is
  // built.
  platform::ManualClock clock(QDateTime::currentDateTimeUtc());
  platform::Clock::setCurrent(&clock);

  QCommandLineParser parser;
  parser.setApplicationDescription("Renders a view of Dravolin to a PNG.");
  parser.addHelpOption();
  parser.addPositionalArgument("view", "The view to render (see --list).");
  parser.addOptions({{"list", "Lists the views."},
                     {"all", "Renders every view, one after another in this process, into the folder --out names."},
                     {"out", "The PNG to write (with --all: the folder).", "png"},
                     {"fixture", "Records in their stored JSON form.", "file"},
                     {"account", "The signed-in account of the account views: a JSON object with \"user\" (stored form) "
                                 "and optionally \"serverStats\" (the server's statistics).", "file",
                      QString::fromUtf8(DRAVOLIN_DEFAULT_ACCOUNT_FIXTURE)},
                     {"size", "The size of the picture.", "WxH"},
                     {"record", "The fixture record a view of one record shows (from 0).", "n"},
                     {"selected", "The record a view of one record shows is selected."},
                     {"offline", "The network connection is down."}});
  parser.process(application);
  if (parser.isSet("list")) {
    // Lists views in the table's order, with names padded to 24 columns.
    for (const auto& [name, view] : views()) std::printf("%-24s %s\n", qPrintable(name), view.description);
    return 0;
  }
  const bool all = parser.isSet("all");
  const QStringList positional = parser.positionalArguments();
  const auto chosen = positional.isEmpty() ? views().end() : views().find(positional.first());
  // `showHelp` prints the help and exits with code 2. Without --all the named view must exist, and
  // --out is always required.
  if ((!all && chosen == views().end()) || !parser.isSet("out")) parser.showHelp(2);

  // The program without its launch: its services, the views built below (each view over a download
  // manager of its own).
  app::Program program;
  model::DownloadList records;
  if (parser.isSet("fixture")) {
    QFile fixture(parser.value("fixture"));
    if (!fixture.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(fixture.fileName()));
      return 1;
    }
    const auto list = model::DownloadItemCoding::decodeList(fixture.readAll());
    if (!list.isArray) {
      std::fprintf(stderr, "%s holds no JSON array of records\n", qPrintable(fixture.fileName()));
      return 1;
    }
    for (const QString& skipped : list.skipped) std::fprintf(stderr, "skipped: %s\n", qPrintable(skipped));
    records = list.items;
  }
  // --account has a default file, so readAccount runs even without the option. A bad file ends the
  // run with 1.
  const std::optional<AccountPreview> account = readAccount(parser.value("account"));
  if (!account) return 1;
  // Every render shares these services; only the view model is per view.
  const app::AppServices services = program.services();
  const int record = parser.isSet("record") ? parser.value("record").toInt() : -1;
  const bool selected = parser.isSet("selected");
  if (parser.isSet("offline")) {
    // Without a source of its own the monitor is moved by hand.
    static_cast<app::ManualConnectivitySource&>(program.network().source()).setOnline(false);
    // Processing events lets the offline state reach listeners before any view is built.
    QCoreApplication::processEvents();
  }

  QSize size;
  if (parser.isSet("size")) {
    const QStringList wh = parser.value("size").split('x');
    // "1200x800" gives QSize(1200, 800). A value without an "x", such as "1200", leaves the size
    // invalid, so each view's own size stands.
    if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
  }
  const QString out = parser.value("out");
  int result = 0;
  if (all) {
    if (!QDir().mkpath(out)) {
      std::fprintf(stderr, "cannot make %s\n", qPrintable(out));
      return 1;
    }
    for (const auto& [name, view] : views()) {
      // A failed view sets the exit code to 1, but later views are still rendered.
      if (!renderView(view, records, services, *account, size, record, selected, fileFor(out, name), clock)) result = 1;
    }
  } else if (!renderView(chosen->second, records, services, *account, size, record, selected, out, clock)) {
    result = 1;
  }
  // The clock is uninstalled before `clock` goes out of scope.
  platform::Clock::setCurrent(nullptr);
  return result;
}
