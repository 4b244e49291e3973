#pragma once

namespace app {

// The program's own URL scheme, compared exactly as written.
inline constexpr const char* kURLScheme = "dravolin";

}  // namespace app
