/*
 * Builds the main window's sidebar categories once, on first call, from constant data. Each entry
 * passes through `make`, which keeps the id and icon name as given, translates the title and
 * parses the hex colour. The list lives in a function-local static, so C++ initialises it exactly
 * once, even with concurrent first calls.
 */
#include "model/Category.h"

#include <QCoreApplication>

namespace model {
namespace {

// The standard system colours of the program's dark look (not the web colours of those names).
constexpr const char* kOrange = "#ff9f0a";
constexpr const char* kGreen = "#30d158";
constexpr const char* kBlue = "#0a84ff";
constexpr const char* kRed = "#ff453a";
constexpr const char* kPurple = "#bf5af2";
constexpr const char* kTeal = "#40c8e0";
constexpr const char* kYellow = "#ffd60a";

// The title is translated under the context "Category", with `comment` as the translator's note
// for that source text; the colour string must be "#rrggbb" for `QColor::fromString` to parse it.
Category make(const char* id, const char* title, const char* comment, const char* icon, const char* color) {
  return Category{QString::fromLatin1(id), QCoreApplication::translate("Category", title, comment),
                  QString::fromLatin1(icon), QColor::fromString(QLatin1String(color))};
}

}  // namespace

// Titles are translated only on this first call, so later calls return the same texts even if the
// translator changes.
const QList<Category>& Category::sidebarCategories() {
  static const QList<Category> list{
      make("all", "All Downloads", "All downloads category", "square.stack.3d.up.fill", kOrange),
      make("downloading", "Downloading", "Downloading category", "arrow.down.circle.fill", kGreen),
      make("completed", "Completed", "Completed category", "checkmark.circle.fill", kBlue),
      make("video", "Video", "Video category", "play.rectangle.fill", kRed),
      make("document", "Document", "Document category", "doc.fill", kOrange),
      make("music", "Music", "Music category", "music.note", kPurple),
      make("program", "Program", "Program category", "desktopcomputer", kTeal),
      make("torrent", "Torrent", "Torrent category", "arrow.down.circle.fill", kYellow),
  };
  return list;
}

}  // namespace model
