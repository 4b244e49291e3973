#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

// Takes the links the program hands to the desktop (https and mailto) while it lives, so a test
// sees them instead of a browser.
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  OpenedLinks() {
    for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~OpenedLinks() override {
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }

  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.append(url); }

 private:
  static constexpr const char* kSchemes[] = {"http", "https", "mailto"};
};
