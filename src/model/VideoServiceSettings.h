#pragma once

#include <QString>

namespace model {

// Where the video-conversion service lives: an origin such as "https://host" or "https://host:8443".
// The program is built with one (empty by default, meaning no service); a text stored under
// "VideoServiceOrigin" in the standard defaults takes its place, so a user or a test can point the
// program elsewhere.
struct VideoServiceSettings {
  static constexpr const char* kOriginKey = "VideoServiceOrigin";

  // The origin the program was built with.
  static QString builtInOrigin();
  // The origin in force: the stored text when there is one, else the built-in origin.
  static QString origin();
};

}  // namespace model
