#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPair>
#include <QWidget>
#include <functional>

#include "ui/main/AboutInfo.h"

namespace ui {

// A capsule-shaped button of the About view: a symbol and a text on a rounded rectangle (corner
// radius 20) that is filled and outlined in blue while `selected`, and only outlined in faint
// white otherwise. The tab buttons and "Check for Updates" share it.
class AboutCapsuleButton : public QAbstractButton {
  Q_OBJECT
 public:
  AboutCapsuleButton(const QString& symbol, const QString& text, const QFont& font, const QMargins& padding,
                     QWidget* parent = nullptr);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  void setPadding(const QMargins& padding);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QMargins padding_;
  bool selected_ = false;
};

// A titled list of label and value rows. A row whose label names a contact ("Website", "Email",
// "WhatsApp Support") shows a link symbol and opens its link when clicked; other rows do nothing.
// A row with an empty value is left out.
class InfoSectionMainViews : public QWidget {
  Q_OBJECT
 public:
  using Item = QPair<QString, QString>;  // label, value

  InfoSectionMainViews(const QString& title, const QList<Item>& items, const QString& chatLinkPrefix,
                       QWidget* parent = nullptr);

  // Hands the row's link, if it has one, to the desktop (browser or mail program).
  static void openContactLink(const QString& label, const QString& value, const QString& chatLinkPrefix);
};

// The "About App" tab: the update check, the program's name and tagline, its version, build,
// developer and website, and the support contacts.
class AboutTabMainViews : public QWidget {
  Q_OBJECT
 public:
  AboutTabMainViews(const BundleInfo& bundle, const MakerLinks& links, std::function<void()> checkForUpdates,
                    QWidget* parent = nullptr);

  AboutCapsuleButton* checkForUpdatesButton() const { return checkForUpdates_; }

 private:
  AboutCapsuleButton* checkForUpdates_ = nullptr;
};

}  // namespace ui
