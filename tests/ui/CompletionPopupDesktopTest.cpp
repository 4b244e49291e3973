// The completion popup on a real X server with a window manager whose margins make the work area
// smaller than the screen, and no compositing manager.
#include "DesktopSession.h"
#include "TempHome.h"

#include <QRegularExpression>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using testsupport::Desktop;
using testsupport::eventually;

constexpr uint32_t kRootColour = 0x3a7d44;  // a green no popup paints

// Our own connection to the test's X server: paints the root window and reads pixels of the screen.
class Screen {
 public:
  explicit Screen(const QString& display) : connection_(xcb_connect(display.toLocal8Bit().constData(), &number_)) {
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < number_ && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) root_ = it.data->root;
  }
  ~Screen() { xcb_disconnect(connection_); }
  bool ok() const { return root_ != XCB_WINDOW_NONE; }

  void paintRoot(uint32_t rgb) {
    xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
    sync();
  }
  // The colour on screen at x, y as 0xRRGGBB (what a 24-bit true-colour screen holds).
  uint32_t pixel(int x, int y) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), 1, 1, ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) < 4) return 0xFFFFFFFFu;
    const uint8_t* data = xcb_get_image_data(image.get());
    return static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[1]) << 8 | data[0];
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
  int number_ = 0;
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The numbers of an xprop line: "NAME(TYPE) = a, b, c" or "NAME(WINDOW): window id # a, b".
QList<long long> numbers(const QString& xpropLine) {
  QList<long long> values;
  const qsizetype start = xpropLine.indexOf(QRegularExpression(QStringLiteral("[=#]")));
  if (start < 0) return values;
  const QString list = xpropLine.mid(start + 1);
  for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const long long v = part.trimmed().toLongLong(&ok, 0);
    if (ok) values.append(v);
  }
  return values;
}

// The popups' program: prints one window id per popup, ends when its input closes.
class Probe {
 public:
  Probe(const Desktop& desktop, const QStringList& names) {
    QProcessEnvironment env = desktop.env;
    env.insert("QT_QPA_PLATFORM", "xcb");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(DRAVOLIN_POPUP_PROBE), names);
  }
  ~Probe() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished();
  }
  // The window ids, once `count` were printed.
  QStringList windows(int count) {
    eventually([&] {
      process_.waitForReadyRead(100);
      output_ += QString::fromUtf8(process_.readAllStandardOutput());
      return output_.count(QStringLiteral("WINDOW ")) >= count;
    }, 20000);
    QStringList ids;
    for (const auto& match : QRegularExpression(QStringLiteral("WINDOW (\\d+)")).globalMatch(output_)) {
      ids.append(QStringLiteral("0x") + QString::number(match.captured(1).toULongLong(), 16));
    }
    return ids;
  }

 private:
  QProcess process_;
  QString output_;
};

TEST(CompletionPopupDesktop, FramelessAboveAndCentredOnTheWorkAreaWithTheRootAroundTheCard) {
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()), QMargins(30, 40, 90, 120));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  Screen screen(desktop.env.value("DISPLAY"));
  ASSERT_TRUE(screen.ok());
  screen.paintRoot(kRootColour);
  const auto xprop = [&](const QStringList& arguments) { return testsupport::run("xprop", arguments, desktop.env).output; };

  // The work area leaves the margins free: 1280 - 30 - 90 wide, 800 - 40 - 120 high.
  QList<long long> area;
  ASSERT_TRUE(eventually([&] {
    area = numbers(xprop({"-root", "_NET_WORKAREA"}));
    return area.size() >= 4 && area[0] == 30 && area[1] == 40;
  })) << xprop({"-root", "_NET_WORKAREA"}).toStdString();
  ASSERT_EQ(area[2], 1160);
  ASSERT_EQ(area[3], 640);
  const int left = static_cast<int>(area[0] + (area[2] - 500) / 2);
  const int top = static_cast<int>(area[1] + (area[3] - 160) / 2);

  Probe probe(desktop, {"first.zip", "second.pdf"});
  const QStringList windows = probe.windows(2);
  ASSERT_EQ(windows.size(), 2);

  for (const QString& window : windows) {
    SCOPED_TRACE(window.toStdString());
    // Managed by the window manager, without its frame, kept above, named after the file.
    const QString info = testsupport::run("xwininfo", {"-id", window}, desktop.env).output;
    EXPECT_TRUE(info.contains(QStringLiteral("Override Redirect State: no"))) << info.toStdString();
    EXPECT_TRUE(eventually([&] { return numbers(xprop({"-id", window, "_NET_FRAME_EXTENTS"})) == QList<long long>{0, 0, 0, 0}; }))
        << xprop({"-id", window, "_NET_FRAME_EXTENTS"}).toStdString();
    EXPECT_TRUE(eventually([&] { return xprop({"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE"); }))
        << xprop({"-id", window, "_NET_WM_STATE"}).toStdString();
    // Centred on the work area, at the same place for both.
    EXPECT_TRUE(eventually([&] {
      const QString geometry = testsupport::run("xwininfo", {"-id", window}, desktop.env).output;
      return geometry.contains(QStringLiteral("Absolute upper-left X:  %1\n").arg(left)) &&
             geometry.contains(QStringLiteral("Absolute upper-left Y:  %1\n").arg(top)) &&
             geometry.contains(QStringLiteral("Width: 500\n")) && geometry.contains(QStringLiteral("Height: 160\n"));
    })) << testsupport::run("xwininfo", {"-id", window}, desktop.env).output.toStdString() << " expected " << left << ","
        << top;
  }
  EXPECT_TRUE(xprop({"-id", windows[0], "_NET_WM_NAME"}).contains(QStringLiteral("\"Download Completed: first.zip\"")));
  EXPECT_TRUE(xprop({"-id", windows[1], "_NET_WM_NAME"}).contains(QStringLiteral("\"Download Completed: second.pdf\"")));

  // The second is above the first.
  EXPECT_TRUE(eventually([&] {
    const QList<long long> stacking = numbers(xprop({"-root", "_NET_CLIENT_LIST_STACKING"}));
    const qsizetype first = stacking.indexOf(windows[0].toLongLong(nullptr, 16));
    const qsizetype second = stacking.indexOf(windows[1].toLongLong(nullptr, 16));
    return first >= 0 && second > first;
  })) << xprop({"-root", "_NET_CLIENT_LIST_STACKING"}).toStdString();

  // No compositing manager: the window is cut to the card, so the strips beside it and the corners
  // outside its rounded shape show the root window; the card itself is painted over it.
  EXPECT_TRUE(eventually([&] {
    return screen.pixel(left + 250, top + 80) != kRootColour && screen.pixel(left + 20, top + 80) == kRootColour &&
           screen.pixel(left + 480, top + 80) == kRootColour && screen.pixel(left + 41, top + 1) == kRootColour &&
           screen.pixel(left + 458, top + 158) == kRootColour;
  })) << std::hex << screen.pixel(left + 20, top + 80) << " " << screen.pixel(left + 41, top + 1) << " "
      << screen.pixel(left + 250, top + 80);
}

}  // namespace
