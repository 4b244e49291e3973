#pragma once

#include <string>
#include <string_view>

namespace dravo {

// The one file-name sanitizer: every name that comes from outside (a URL, a header, a browser
// extension, a queue entry) passes through here before it becomes part of a path.
// Takes the last path component (after a slash or a backslash), turns each byte that is not part of
// well-formed UTF-8 into U+FFFD, drops control and format characters (text direction, zero-width,
// byte-order mark, ...) and the line and paragraph separators, drops the white space and dots in
// front (no hidden files; "", "." and ".." are left empty) and the white space at the end (also where
// the cap cuts the name), caps the name at 255 bytes keeping its extension, and falls back to
// "download" for an empty name. The result is always UTF-8, a multi-byte character is never split,
// and sanitizing the result again gives it back unchanged.
std::string SanitizeFileName(std::string_view name);

// `base` followed by `ending`, as one sanitized name within the 255 bytes: `base` is shortened at
// its end (never inside a character) so that `ending` stays whole; an `ending` too long by itself
// is cut at its end. A second download's "_<number>.<extension>" survives however long the first
// name was.
std::string FitFileName(std::string_view base, std::string_view ending);

// The working files of a download are named after its file name followed by at most this many bytes
// (".Dravolinpart", ".DravolinState" and the ".tmp" of a state being written).
inline constexpr size_t kWorkingSuffixBytes = 31;
inline constexpr size_t kMaxWorkingStemBytes = 255 - kWorkingSuffixBytes;

// The stem of the working files' names: the file name itself, or, when the name is too long to
// carry the suffixes within 255 bytes, its beginning followed by "~" and 16 hex digits of its
// SHA-256. Depends on the name alone.
std::string WorkingFileStem(std::string_view name);

// The last component of a URL's path, percent-decoded (query and fragment ignored), sanitized:
// decoded bytes that are not UTF-8 become U+FFFD there, as the program's own decoding has them.
std::string FileNameFromURL(std::string_view url);

}  // namespace dravo
