#pragma once

#include <QString>

#include <optional>

namespace app {

// The version and the build number the program was built as; missing when the build left them
// empty.
std::optional<QString> builtVersion();
std::optional<QString> builtNumber();

}  // namespace app
