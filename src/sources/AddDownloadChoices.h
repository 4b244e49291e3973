#pragma once

#include "model/DownloadItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace sources {

// The rules behind what the quick-download window and the add-download sheet show and hand over,
// as pure functions of the URL text and the user's choices.

// The quick-download window's categories, in menu order.
enum class FileCategory { autoDetect, video, music, document, archive, application, image, other };
const QList<FileCategory>& allFileCategories();
QString categoryText(FileCategory category);  // "All", "Video", ...
QString categoryIcon(FileCategory category);  // the symbol of the menu row

// The category the quick-download window shows for a URL text: by the path's extension (any
// case); Document for a text that is not a URL, Other for an unknown or missing extension.
FileCategory detectCategory(const QString& urlText);
// The symbol of the quick-download window's type tile, from the URL text alone.
QString quickIconForURL(const QString& urlText);
// The download's file type: the program's detection for "All", else the type of the category's
// name (Music, Archive and Application have none of their own and give Other).
model::DownloadItem::FileType fileTypeForCategory(FileCategory category, const QString& urlText);
// The connection count the file type allows: Video and Audio at most 16, Document and Compressed
// at most 32, Executable at most 8, the others as chosen.
int cappedConnections(model::DownloadItem::FileType type, int chunks);
// The quick-download window's connection choices.
const QList<int>& quickThreadChoices();

// The add-download sheet's category menu, its category for a URL text, and its header symbol.
const QList<QString>& sheetCategories();
QString sheetCategoryFor(const QString& urlText);
QString sheetIconForURL(const QString& urlText);
// The connection choices of the sheet.
const QList<int>& sheetThreadChoices();

// The upper-case extension badge of the sheet's header ("" when the text is no URL or has none).
QString extensionBadge(const QString& urlText);

// The name a web address suggests for its file: the last path component, decoded and made safe;
// nothing for a text that is not an http or https address or whose path names no file.
std::optional<QString> suggestedFileName(const QString& urlText);

// A clipboard text the quick-download window takes as its URL: an http or https address.
std::optional<QString> clipboardURL(const QString& text);

// The longest link the windows take, in characters (1 MiB): a longer one is refused, never cut.
inline constexpr int kMaxLinkLength = 1 << 20;
// Why the windows refuse to add the link in their URL field (white space around it aside), as the
// window says it: a text beyond kMaxLinkLength, more than one line, or anything but an http or
// https address with a host. Nothing when the link is taken.
std::optional<QString> linkRefusal(const QString& text);

// The free space of the volume holding `folder` ("~" stands for the home folder), or nothing when
// it cannot be read.
std::optional<qint64> availableBytes(const QString& folder);
// "<n> GB" with `decimals` places for a known size, "Unknown" otherwise.
QString freeSpaceText(std::optional<qint64> bytes, int decimals);

}  // namespace sources
