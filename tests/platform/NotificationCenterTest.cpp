/*
 * Tests the notification center's delivery rules, with a QObject as the context of each observer.
 * A post runs the callbacks that match its name at once, in the order they were registered.
 * Destroying a context drops its observers. Removing an observer during a post stops it within
 * that same post, while an observer added during a post hears only later posts.
 */
#include "platform/NotificationCenter.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversSynchronouslyByNameInRegistrationOrder) {
  NotificationCenter center;
  QObject context;
  std::vector<std::string> seen;
  center.addObserver(&context, "a", [&](const Notification& n) { seen.push_back("first:" + n.userInfo["k"].toString().toStdString()); });
  center.addObserver(&context, "b", [&](const Notification&) { seen.push_back("other"); });
  center.addObserver(&context, "a", [&](const Notification& n) { seen.push_back("second:" + n.name.toStdString()); });
  // An empty name matches any post here, and this observer is registered last, so "all:a" comes
  // after both "a" observers. The "b" observer never runs.
  center.addObserver(&context, "", [&](const Notification& n) { seen.push_back("all:" + n.name.toStdString()); });

  center.post("a", {{"k", "v"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"first:v", "second:a", "all:a"}));
}

TEST(NotificationCenter, ObserverGoesAwayWithItsContext) {
  NotificationCenter center;
  int calls = 0;
  auto context = std::make_unique<QObject>();
  center.addObserver(context.get(), "n", [&](const Notification&) { ++calls; });
  center.post("n");
  // Only the context is destroyed and removeObserver is never called, yet the second post must
  // find no observer and observerCount must fall to zero.
  context.reset();
  center.post("n");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, RemovalDuringDeliveryTakesEffectAtOnce) {
  NotificationCenter center;
  QObject first, second;
  int secondCalls = 0;
  // The first observer runs before the second, so removing the second here must keep it out of the
  // delivery that is already under way.
  center.addObserver(&first, "n", [&](const Notification&) { center.removeObserver(&second); });
  center.addObserver(&second, "n", [&](const Notification&) { ++secondCalls; });
  center.post("n");
  EXPECT_EQ(secondCalls, 0);

  // An observer may add another during delivery; the new one hears only later posts.
  int late = 0;
  QObject third;
  center.addObserver(&third, "m", [&](const Notification&) {
    // This registers a fresh observer on every delivery, so the first post adds one and the second
    // post both counts once and adds another.
    center.addObserver(&third, "m", [&](const Notification&) { ++late; });
  });
  center.post("m");
  EXPECT_EQ(late, 0);
  center.post("m");
  EXPECT_EQ(late, 1);
}
