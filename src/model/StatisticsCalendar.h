#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace model {

// The calendar that places downloads in days, weeks and months: a time zone and the first day of
// the week. `current()` is the user's (local time zone, the locale's first weekday).
class StatisticsCalendar {
 public:
  StatisticsCalendar(QTimeZone zone, Qt::DayOfWeek firstDayOfWeek);
  static StatisticsCalendar current();

  QDate dayOf(const QDateTime& when) const;
  QDate weekStartOf(const QDateTime& when) const;
  QDate monthStartOf(const QDateTime& when) const;

  bool sameDay(const QDateTime& a, const QDateTime& b) const { return dayOf(a) == dayOf(b); }
  bool sameWeek(const QDateTime& a, const QDateTime& b) const { return weekStartOf(a) == weekStartOf(b); }
  bool sameMonth(const QDateTime& a, const QDateTime& b) const { return monthStartOf(a) == monthStartOf(b); }

 private:
  QTimeZone zone_;
  Qt::DayOfWeek firstDayOfWeek_;
};

}  // namespace model
