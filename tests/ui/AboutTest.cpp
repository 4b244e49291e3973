#include <QLabel>

#include "OpenedLinks.h"
#include "app/MenuCommands.h"
#include "app/UpdateManager.h"
#include "WindowFixture.h"
#include "ui/account/OverviewTab.h"
#include "ui/account/StatisticsTab.h"
#include "ui/main/AboutInfo.h"
#include "ui/main/AboutTabMainViews.h"
#include "ui/main/AboutView.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/SidebarView.h"

namespace {

using ui::BundleInfo;
using Tab = ui::AboutView::TabType;

TEST(AboutInfo, VersionAndBuildFallBackWhenThePackageHasNone) {
  struct Case {
    BundleInfo bundle;
    const char* version;
    const char* build;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt}, "1.0.0", "Not Specified"},
      {{QStringLiteral("2.4.1"), QStringLiteral("318")}, "2.4.1", "318"},
      {{QStringLiteral("2.4.1"), std::nullopt}, "2.4.1", "Not Specified"},
      {{std::nullopt, QStringLiteral("318")}, "1.0.0", "318"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::appVersion(c.bundle), c.version);
    EXPECT_EQ(ui::buildNumber(c.bundle), c.build);
  }
}

// Only the three contact rows make links, each of its own kind; a value or prefix that cannot make
// a valid link makes none.
TEST(AboutInfo, ContactLinksAreBuiltByTheirLabel) {
  const QString chat = QStringLiteral("https://wa.me/");
  struct Case {
    const char* label;
    const char* value;
    QString prefix;
    const char* link;  // empty: none
  };
  const Case cases[] = {
      {"Website", "dravolin.example.org", chat, "https://dravolin.example.org"},
      {"Email", "help@dravolin.example.org", chat, "mailto:help@dravolin.example.org"},
      {"WhatsApp Support", "+1 202 555 0143", chat, "https://wa.me/+12025550143"},
      {"WhatsApp Support", "+1 202 555 0143", QString(), ""},
      {"WhatsApp Support", "+1 202 555 0143", QStringLiteral("http://wa.me/"), ""},
      {"Website", "", chat, ""},
      {"Website", "two words", chat, ""},
      {"Email", "", chat, ""},
      {"Version", "0.1.0", chat, ""},
      {"Build", "1", chat, ""},
      {"Developer", "Dravolin Team", chat, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.value);
    const auto url = ui::contactLinkURL(QString::fromUtf8(c.label), QString::fromUtf8(c.value), c.prefix);
    EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), QString::fromUtf8(c.link));
  }
  for (const char* label : {"Website", "Email", "WhatsApp Support"}) EXPECT_TRUE(ui::isContactLink(label));
  for (const char* label : {"Version", "Build", "Developer", "website"}) EXPECT_FALSE(ui::isContactLink(label));

  const std::pair<const char*, const char*> pages[] = {
      {"https://chromewebstore.google.com/detail/dravolin", "https://chromewebstore.google.com/detail/dravolin"},
      {" https://store.example.org/x ", "https://store.example.org/x"},
      {"", ""},
      {"http://store.example.org/x", ""},
      {"store.example.org/x", ""},
  };
  for (const auto& [address, page] : pages) {
    const auto url = ui::extensionPageURL(QString::fromUtf8(address));
    EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(page)) << address;
  }
}

class AboutSheetTest : public WindowTest {
 protected:
  ui::SidebarView& sidebar() { return *window->contentView().downloadManagerWindow().sidebar(); }
  ui::AboutView* about() {
    auto* sheet = layer("aboutSheet");
    return sheet ? sheet->findChild<ui::AboutView*>() : nullptr;
  }
  void openAbout() {
    QTest::mouseClick(sidebar().findChild<QAbstractButton*>(QStringLiteral("aboutButton")), Qt::LeftButton);
  }
  QAbstractButton* tabButton(Tab tab) {
    for (auto* button : about()->findChildren<QAbstractButton*>(QStringLiteral("tabButton"))) {
      if (button->text() == ui::AboutView::tabLabel(tab)) return button;
    }
    return nullptr;
  }
};

// Every opening starts on Overview, whichever tab was shown last; the close button and Esc close it.
TEST_F(AboutSheetTest, OpensOnOverviewEveryTime) {
  open();
  for (bool escape : {false, true}) {
    openAbout();
    ASSERT_NE(about(), nullptr);
    EXPECT_TRUE(sidebar().showAbout());
    EXPECT_EQ(about()->selectedTab(), Tab::overview);
    EXPECT_NE(qobject_cast<ui::OverviewTab*>(about()->tabContent()), nullptr);
    EXPECT_NE(about()->findChild<QLabel*>(QStringLiteral("noRecentDownloads")), nullptr) << "nothing saved yet";

    // Each showing reloads: the indicator turns while the reload runs, and goes when it ends.
    QTest::mouseClick(tabButton(Tab::statistics), Qt::LeftButton);
    EXPECT_NE(qobject_cast<ui::StatisticsTab*>(about()->tabContent()), nullptr);
    EXPECT_NE(about()->tabContent()->findChild<QWidget*>(QStringLiteral("loadingIndicator")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !about()->tabContent()->findChild<QWidget*>(QStringLiteral("loadingIndicator")); }, 10000));
    QTest::mouseClick(tabButton(Tab::about), Qt::LeftButton);
    EXPECT_EQ(about()->selectedTab(), Tab::about);
    EXPECT_NE(qobject_cast<ui::AboutTabMainViews*>(about()->tabContent()), nullptr);

    if (escape) {
      QTest::keyClick(layer("aboutSheet"), Qt::Key_Escape);
    } else {
      QTest::mouseClick(about()->findChild<QAbstractButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    }
    EXPECT_FALSE(sidebar().showAbout());
    EXPECT_EQ(layer("aboutSheet"), nullptr);
  }
}

// The tab row lies inside the sheet's side margins, as the tab below it does: its last button ends
// no closer to the right edge than its first begins from the left one.
TEST_F(AboutSheetTest, TabRowKeepsInsideTheSideMargins) {
  open();
  openAbout();
  ASSERT_NE(about(), nullptr);
  const QRect panel = about()->panelRect();
  const auto place = [&](QWidget* w) { return QRect(w->mapTo(about(), QPoint(0, 0)), w->size()); };
  const QRect first = place(tabButton(Tab::overview));
  const QRect last = place(tabButton(Tab::about));
  const int left = first.left() - panel.left();
  const int right = panel.x() + panel.width() - (last.x() + last.width());
  EXPECT_EQ(left, 24);
  EXPECT_GE(right, left);
  const QRect tab = place(about()->tabContent());
  EXPECT_EQ(tab.left() - panel.left(), left);
  EXPECT_EQ(panel.x() + panel.width() - (tab.x() + tab.width()), left);
}

// "About App": the version and build of this build, the developer and the contacts in order; only
// the contacts open links (https, mailto, the chat link), and "Check for Updates" runs the update
// check once per click.
TEST_F(AboutSheetTest, AboutAppShowsTheBuildAndOpensOnlyContactLinks) {
  int checks = 0;
  open().setCheckForUpdatesAction([&checks] { ++checks; });
  openAbout();
  QTest::mouseClick(tabButton(Tab::about), Qt::LeftButton);
  auto* tab = qobject_cast<ui::AboutTabMainViews*>(about()->tabContent());
  ASSERT_NE(tab, nullptr);

  QTest::mouseClick(tab->checkForUpdatesButton(), Qt::LeftButton);
  EXPECT_EQ(checks, 1);

  // Every row with a value, in order; the link each one should open, if any.
  const ui::MakerLinks links = ui::MakerLinks::main();
  const BundleInfo bundle = BundleInfo::main();
  const std::pair<const char*, QString> all[] = {
      {"Version", ui::appVersion(bundle)}, {"Build", ui::buildNumber(bundle)},
      {"Developer", "Dravolin Team"},      {"Website", links.website},
      {"Email", links.supportEmail},       {"WhatsApp Support", links.supportPhone},
  };
  std::vector<std::pair<QString, QString>> expected;
  for (const auto& [label, value] : all) {
    if (!value.isEmpty()) expected.emplace_back(QString::fromLatin1(label), value);
  }
  const QList<QAbstractButton*> rows = tab->findChildren<QAbstractButton*>(QStringLiteral("infoRow"));
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(expected.size()));

  OpenedLinks opened;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const auto& [label, value] = expected[static_cast<size_t>(i)];
    SCOPED_TRACE(label.toStdString());
    EXPECT_EQ(rows[i]->text(), label);
    EXPECT_EQ(rows[i]->property("value").toString(), value);
    const auto link = ui::contactLinkURL(label, value, links.chatLinkPrefix);
    EXPECT_EQ(rows[i]->property("opensLink").toBool(), link.has_value());
    opened.urls.clear();
    QTest::mouseClick(rows[i], Qt::LeftButton);
    EXPECT_EQ(opened.urls, link ? QList<QUrl>{*link} : QList<QUrl>{});
  }
  EXPECT_EQ(rows[0]->property("value").toString(), ui::appVersion(bundle));
  // One version everywhere: this row, the About Dravolin box and Update Status.
  EXPECT_EQ(ui::appVersion(bundle), app::UpdateManager::currentVersion());
  EXPECT_EQ(app::MenuCommands::aboutAlert().informativeText.section('\n', 0, 0),
            "Dravolin v" + app::UpdateManager::currentVersion());
  EXPECT_EQ(ui::buildNumber(bundle), app::UpdateManager::currentBuild());
}

}  // namespace
