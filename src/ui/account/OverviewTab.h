#pragma once

#include <QWidget>

class QVBoxLayout;

namespace ui {

class RealDataManager;

// The About view's "Overview": total downloads, highest speed and used space as three cards,
// and the five downloads that ended last. Each time it is shown it reloads the statistics.
class OverviewTab : public QWidget {
  Q_OBJECT
 public:
  explicit OverviewTab(RealDataManager& realDataManager, QWidget* parent = nullptr);

  // Reloads the statistics (each time the tab is shown).
  void refreshOnAppear();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  RealDataManager& realDataManager_;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace ui
