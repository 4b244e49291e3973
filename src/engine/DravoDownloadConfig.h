#pragma once

#include <cstdint>
#include <string>

namespace dravo {

// What one download is: filled by the bridge, copied by the segment manager.
struct DravoDownloadConfig {
  std::string url;        // replaced by the final URL once the probe has followed redirects
  std::string filename;   // name of the final file and stem of the working files
  std::string savePath;   // folder of the final file
  std::string tempPath;   // folder of the working files (the save folder when empty)
  std::string userAgent;  // "Dravolin/1.0" when empty
  std::string cookie;     // sent when not empty (and only to the host it was given for)
  std::string referer;    // sent when not empty
  int32_t connections = 8;  // replaced by the adaptive table before any connection is made
  bool noRange = false;     // when true the download is never split into ranges
};

}  // namespace dravo
