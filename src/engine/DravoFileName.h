#pragma once

#include <string>
#include <string_view>

namespace dravo {

// The one file-name sanitizer: every name that comes from outside (a URL, a header, a browser
// extension, a queue entry) passes through here before it becomes part of a path.
// Takes the last path component, drops NUL and control characters, replaces backslashes,
// refuses "", "." and "..", caps the name at 255 bytes keeping its extension, and falls back to
// "download". Works on UTF-8 and never splits a multi-byte character.
std::string SanitizeFileName(std::string_view name);

// The last component of a URL's path, percent-decoded (query and fragment ignored), sanitized.
std::string FileNameFromURL(std::string_view url);

}  // namespace dravo
