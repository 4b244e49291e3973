#pragma once

#include <string>
#include <string_view>

namespace dravo {

// The one file-name sanitizer: every name that comes from outside (a URL, a header, a browser
// extension, a queue entry) passes through here before it becomes part of a path.
// Takes the last path component, drops NUL, control and text-direction characters, replaces backslashes,
// drops leading dots (no hidden files; "", "." and ".." are left empty), caps the name at 255 bytes
// keeping its extension, and falls back to "download" for an empty name. Works on UTF-8 and never
// splits a multi-byte character.
std::string SanitizeFileName(std::string_view name);

// The working files of a download are named after its file name followed by at most this many bytes
// (".Dravolinpart", ".DravolinState" and the ".tmp" of a state being written).
inline constexpr size_t kWorkingSuffixBytes = 31;
inline constexpr size_t kMaxWorkingStemBytes = 255 - kWorkingSuffixBytes;

// The stem of the working files' names: the file name itself, or, when the name is too long to
// carry the suffixes within 255 bytes, its beginning followed by "~" and 16 hex digits of its
// SHA-256. Depends on the name alone.
std::string WorkingFileStem(std::string_view name);

// The last component of a URL's path, percent-decoded (query and fragment ignored), sanitized.
std::string FileNameFromURL(std::string_view url);

}  // namespace dravo
