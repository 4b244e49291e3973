#pragma once

#include <QString>

#include <optional>

namespace app {

// The version and the build number the program was built as; missing when the build left them
// empty.
std::optional<QString> builtVersion();
std::optional<QString> builtNumber();

// The program's one version and build number, as every window shows them: the built ones, or
// "1.0.0" and "1" when the build left them empty.
QString programVersion();
QString programBuild();

}  // namespace app
