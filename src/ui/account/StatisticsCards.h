#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "account/StatisticsDataManager.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/kit/CardFrame.h"

class QLabel;
class QLayout;
class QVBoxLayout;

namespace ui {

// The small value views of the statistics tabs, each painted on a rounded, faintly filled
// background. Texts that come from outside (file names) are painted as plain text.

// A figure with its symbol above and its title below, centred; the figure shrinks to fit.
class StatCard : public kit::CardFrame {
  Q_OBJECT
 public:
  StatCard(const QString& title, const QString& value, const QString& icon, const QColor& color,
           QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const QString& value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_, value_, icon_;
  QColor color_;
};

// A period's title over three lines: downloads, size and speed.
class DetailedStatCard : public kit::CardFrame {
  Q_OBJECT
 public:
  DetailedStatCard(const QString& title, qint64 downloads, const QString& size, const QString& speed,
                   const QColor& color, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QStringList labels_, values_;
  QColor color_;
};

// A row of two lines (a title over a smaller line) with a text on the right and, optionally, a
// symbol on the left.
class StatisticsRow : public kit::CardFrame {
  Q_OBJECT
 public:
  struct Look {
    QString symbol;  // none when empty
    QColor symbolColor;
    QString title;
    Qt::TextElideMode titleElide = Qt::ElideRight;
    QString subtitle;
    QColor subtitleColor;
    QString trailing;
    QFont trailingFont;
    QColor trailingColor;
  };

  explicit StatisticsRow(Look look, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
};

// One download of the recent activity: its status symbol, name (shortened in the middle) and
// size, and when it ended.
class RealActivityRow : public StatisticsRow {
  Q_OBJECT
 public:
  explicit RealActivityRow(const account::RecentActivityItem& activity, QWidget* parent = nullptr);
  const account::RecentActivityItem& activity() const { return activity_; }

 private:
  account::RecentActivityItem activity_;
};

// A metric's title and date on the left, its value on the right.
class PerformanceMetric : public StatisticsRow {
  Q_OBJECT
 public:
  PerformanceMetric(const QString& title, const QString& value, const QString& date, QWidget* parent = nullptr);
};

// What the two statistics tabs share: a column they fill from the data manager, filled again
// whenever its figures change, and a reload each time the tab is shown.
class StatisticsPage : public QWidget {
  Q_OBJECT
 public:
  // Reloads the statistics (each time the tab is shown).
  void refreshOnAppear();

 protected:
  StatisticsPage(account::StatisticsDataManager& statisticsData, const kit::AnimationSwitch& performance,
                 const QString& name, QWidget* parent);
  void showEvent(QShowEvent* event) override;
  // Empties the column and fills it again; the derived tab calls it once it is built.
  void rebuild();
  virtual void fill(QVBoxLayout* column) = 0;
  // A section's heading; with `showsLoading`, a small spinner at its right end while a reload runs.
  QWidget* sectionHeader(const QString& text, bool showsLoading);

  account::StatisticsDataManager& statisticsData_;
  const kit::AnimationSwitch& performance_;

 private:
  QVBoxLayout* column_ = nullptr;
};

// Removes every item of `layout`, deleting its widgets and nested layouts (a tab's rebuild).
void clearLayout(QLayout* layout);

// A section's heading, 16 points, semibold, white.
QLabel* makeSectionHeader(const QString& text, QWidget* parent = nullptr);

}  // namespace ui
