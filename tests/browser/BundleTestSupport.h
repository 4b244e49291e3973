#pragma once

#include <QString>

namespace bundletest {

// The folder that plist_fixtures.py wrote for this test program (once, on first use, into a
// temporary folder removed at exit): lists/ and bundles/.
const QString& fixtures();
inline QString list(const QString& name) { return fixtures() + QStringLiteral("/lists/") + name; }
inline QString bundle(const QString& name) { return fixtures() + QStringLiteral("/bundles/") + name; }

// Mode bits of what is at `path` itself (a link is not followed); -1 when nothing is there.
int modeOf(const QString& path);
// Creates a symbolic link at `link` pointing to `target`.
bool makeLink(const QString& target, const QString& link);

}  // namespace bundletest
