/*
 * Converts Qt strings to std::string through UTF-8 for the dravo file-name functions and back
 * again; the wrappers add no rules of their own.
 */
#include "platform/FileNames.h"

#include "engine/DravoFileName.h"

namespace platform::FileNames {

QString sanitize(const QString& name) {
  return QString::fromStdString(dravo::SanitizeFileName(name.toStdString()));
}

QString fit(const QString& base, const QString& ending) {
  return QString::fromStdString(dravo::FitFileName(base.toStdString(), ending.toStdString()));
}

QString fromUrl(const QString& url) {
  return QString::fromStdString(dravo::FileNameFromURL(url.toStdString()));
}

}  // namespace platform::FileNames
