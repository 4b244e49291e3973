#pragma once

#include <QWidget>
#include <functional>

#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/Painting.h"

class QScrollArea;

namespace account {
class StatisticsDataManager;
}

namespace ui {

class AboutCapsuleButton;

// The About sheet, 420 by 560 points: a dark gradient with a soft blue and purple glow, the title
// "About Dravolin" with its close button, three tab buttons and the selected tab below them in a
// scrolling area. It always opens on "Overview"; the chosen tab is not remembered.
class AboutView : public QWidget {
  Q_OBJECT
 public:
  enum class TabType { overview, statistics, about };

  static constexpr int kWidth = 420;
  static constexpr int kHeight = 560;

  // `checkForUpdates` is the user's update check; `dismiss` closes the sheet.
  AboutView(const kit::AnimationSwitch& performance, account::StatisticsDataManager& statisticsData,
            std::function<void()> checkForUpdates, std::function<void()> dismiss, QWidget* parent = nullptr);

  // A tab's label (also its name) and its symbol.
  static QString tabLabel(TabType tab);
  static QString tabSymbol(TabType tab);

  TabType selectedTab() const { return selectedTab_; }
  void selectTab(TabType tab);
  // The shown tab's view.
  QWidget* tabContent() const { return content_; }
  // The sheet itself inside the widget (the rest is room for its shadow).
  QRect panelRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const kit::AnimationSwitch& performance_;
  account::StatisticsDataManager& statisticsData_;
  std::function<void()> checkForUpdates_;
  TabType selectedTab_ = TabType::overview;
  QList<AboutCapsuleButton*> tabButtons_;
  QScrollArea* tabArea_ = nullptr;
  QWidget* content_ = nullptr;
  kit::ShadowCache shadow_;
};

}  // namespace ui
