#include "model/Category.h"

#include <QCoreApplication>

namespace model {
namespace {

Category make(const char* id, const char* title, const char* comment, const char* icon, const char* color) {
  return Category{QString::fromLatin1(id), QCoreApplication::translate("Category", title, comment),
                  QString::fromLatin1(icon), QColor::fromString(QLatin1String(color))};
}

}  // namespace

const QList<Category>& Category::sidebarCategories() {
  static const QList<Category> list{
      make("all", "All Downloads", "All downloads category", "square.stack.3d.up.fill", "orange"),
      make("downloading", "Downloading", "Downloading category", "arrow.down.circle.fill", "green"),
      make("completed", "Completed", "Completed category", "checkmark.circle.fill", "blue"),
      make("video", "Video", "Video category", "play.rectangle.fill", "red"),
      make("document", "Document", "Document category", "doc.fill", "orange"),
      make("music", "Music", "Music category", "music.note", "purple"),
      make("program", "Program", "Program category", "desktopcomputer", "teal"),
      make("torrent", "Torrent", "Torrent category", "arrow.down.circle.fill", "yellow"),
  };
  return list;
}

}  // namespace model
