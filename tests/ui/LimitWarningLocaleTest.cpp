#include "WindowFixture.h"

#include "ui/main/DownloadLimitWarningView.h"

#include <QLabel>
#include <QLayout>
#include <QLocale>

namespace {

// The default locale for the length of a test; the default is put back at the end.
class DefaultLocale {
 public:
  DefaultLocale() : saved_(QLocale()) {}
  ~DefaultLocale() { change(saved_); }
  // Makes `locale` the default and tells the program, as the desktop does when the user's locale
  // changes.
  static void change(const QLocale& locale) {
    QLocale::setDefault(locale);
    QEvent event(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &event);
  }

 private:
  QLocale saved_;
};

class LimitWarningTest : public WindowTest {
 protected:
  ui::DownloadLimitWarningView* showWarning() {
    viewModel->showDownloadLimitWarning.set(true);
    auto* warning = layer("downloadLimitWarning");
    return warning ? warning->findChild<ui::DownloadLimitWarningView*>() : nullptr;
  }
};

// The warning speaks the language of the locale, chosen again when the locale changes while it is
// shown; in every language the counters keep their room and no label is cut.
TEST_F(LimitWarningTest, TextsFollowTheLocaleAsItChanges) {
  DefaultLocale restore;
  DefaultLocale::change(QLocale(QLocale::English, QLocale::UnitedStates));
  open();
  auto* warning = showWarning();
  ASSERT_NE(warning, nullptr);
  const struct {
    QLocale locale;
    const char* title;
    const char* activeLabel;
    const char* button;
  } cases[] = {
      {QLocale(QLocale::French, QLocale::France), "Limite de Téléchargements Simultanés", "Téléchargements actifs:",
       "Compris"},
      {QLocale(QLocale::Arabic, QLocale::Egypt), "حد التحميلات المتزامنة", "التحميلات النشطة:", "فهمت"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "Concurrent Download Limit", "Active downloads:", "Got it"},
  };
  EXPECT_EQ(warning->shownTexts().title, "Concurrent Download Limit");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    DefaultLocale::change(c.locale);
    QApplication::processEvents();
    const ui::LimitWarningTexts shown = warning->shownTexts();
    EXPECT_EQ(shown.title, QString::fromUtf8(c.title));
    EXPECT_EQ(shown.activeLabel, QString::fromUtf8(c.activeLabel));
    EXPECT_EQ(shown.button, QString::fromUtf8(c.button));
    EXPECT_EQ(shown.maximumLabel, ui::limitWarningTexts(ui::languageCode(c.locale)).maximumLabel);
    EXPECT_EQ(shown.tip, ui::limitWarningTexts(ui::languageCode(c.locale)).tip);

    // Laid out again in the new language: every label fits its place (wrapped where needed) and
    // the card keeps its width.
    warning->layout()->activate();
    for (auto* label : warning->findChildren<QLabel*>()) {
      if (label->text().isEmpty() || !label->isVisible()) continue;
      SCOPED_TRACE(label->text().toStdString());
      const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      // (A pixel of rounding between nested heights-for-width cuts no line.)
      EXPECT_LE(needed, label->height() + 1);
      // A wrapping label is at least as wide as its longest word; another one as its text.
      EXPECT_LE(label->wordWrap() ? label->minimumSizeHint().width() : label->sizeHint().width(), label->width());
    }
    EXPECT_EQ(warning->cardRect().width(), 320);
  }
}

// "Got it" and a tap on the backdrop within 0.3 s are one closing: the warning goes once, and a
// refusal right after it shows a warning that the second tap does not close.
TEST_F(LimitWarningTest, TapAndPressTogetherCloseOnce) {
  open();
  runAtTheLimit();
  ASSERT_NE(showWarning(), nullptr);
  ASSERT_TRUE(clickButton(layer("downloadLimitWarning"), "Got it"));
  clock->advance(200);
  ASSERT_NE(layer("downloadLimitWarning"), nullptr);
  clickBackdrop(layer("downloadLimitWarning"));
  clock->advance(100);
  EXPECT_FALSE(viewModel->showDownloadLimitWarning());
  EXPECT_EQ(layer("downloadLimitWarning"), nullptr);

  clock->advance(50);
  ASSERT_NE(showWarning(), nullptr) << "the next refusal";
  clock->advance(500);
  EXPECT_TRUE(viewModel->showDownloadLimitWarning());
  ASSERT_NE(layer("downloadLimitWarning"), nullptr);
  // The new warning closes as usual.
  clickBackdrop(layer("downloadLimitWarning"));
  clock->advance(300);
  EXPECT_FALSE(viewModel->showDownloadLimitWarning());
}

}  // namespace
