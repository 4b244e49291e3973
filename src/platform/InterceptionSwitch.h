#pragma once

namespace platform {

class Defaults;

// The user's switch for taking over the browser's own downloads from the Downloads folder: the
// Boolean "enableSafariInterception" of the app-group suite, which the browser extension writes
// and this program only reads. It is read afresh at every call. Only a stored Boolean false
// switches interception off; an absent key, a value of another type (the text "false" too) and a
// suite that cannot be read count as on.
bool safariInterceptionEnabled();
bool safariInterceptionEnabled(const Defaults& suite);

}  // namespace platform
