#pragma once

#include "ui/account/RealDataManager.h"
#include "ui/kit/CardFrame.h"

#include <QColor>
#include <QString>

class QLabel;
class QLayout;

namespace ui {

// The small value views of the statistics tabs, each painted on a rounded, faintly filled
// background. Texts that come from outside (file names) are painted as plain text.

// A figure with its symbol above and its title below, centred; the figure shrinks to fit.
class StatCard : public kit::CardFrame {
  Q_OBJECT
 public:
  StatCard(const QString& title, const QString& value, const QString& icon, const QColor& color, QWidget* parent = nullptr);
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

// One download of the recent activity: its status symbol, name and size, and when it ended.
class RealActivityRow : public kit::CardFrame {
  Q_OBJECT
 public:
  explicit RealActivityRow(const RecentActivityItem& activity, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const RecentActivityItem& activity() const { return activity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RecentActivityItem activity_;
};

// A metric's title and date on the left, its value on the right.
class PerformanceMetric : public kit::CardFrame {
  Q_OBJECT
 public:
  PerformanceMetric(const QString& title, const QString& value, const QString& date, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_, value_, date_;
};

// Removes every item of `layout`, deleting its widgets and nested layouts (a tab's rebuild).
void clearLayout(QLayout* layout);

// A section's heading, 16 points, semibold, white.
QLabel* makeSectionHeader(const QString& text, QWidget* parent = nullptr);

}  // namespace ui
