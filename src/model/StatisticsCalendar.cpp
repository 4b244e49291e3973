/*
 * Turns instants into dates in one time zone, then derives week and month starts from that date.
 */
#include "model/StatisticsCalendar.h"

#include <QLocale>

namespace model {

StatisticsCalendar::StatisticsCalendar(QTimeZone zone, Qt::DayOfWeek firstDayOfWeek)
    : zone_(std::move(zone)), firstDayOfWeek_(firstDayOfWeek) {}

StatisticsCalendar StatisticsCalendar::current() {
  return StatisticsCalendar(QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek());
}

QDate StatisticsCalendar::dayOf(const QDateTime& when) const { return when.toTimeZone(zone_).date(); }

QDate StatisticsCalendar::weekStartOf(const QDateTime& when) const {
  const QDate day = dayOf(when);
  // Example: with Monday (1) first, Sunday (7) goes back (7 - 1 + 7) % 7 = 6 days. With Sunday (7)
  // first, Monday goes back 1 day.
  const int back = (day.dayOfWeek() - static_cast<int>(firstDayOfWeek_) + 7) % 7;
  return day.addDays(-back);
}

QDate StatisticsCalendar::monthStartOf(const QDateTime& when) const {
  const QDate day = dayOf(when);
  return QDate(day.year(), day.month(), 1);
}

}  // namespace model
