#pragma once

#include <QString>
#include <QStringList>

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
// Copies the folder `from` to `to`: the folder first, then what it holds (as a browser writes a
// bundle).
void copyTree(const QString& from, const QString& to);
// The children of this test process, from every thread's list.
QStringList childrenOfThisProcess();

}  // namespace bundletest
