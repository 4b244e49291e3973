#pragma once

namespace platform {

// Whether the interface animates now. The views' animation helpers ask it each time an animation
// would start; the program's performance manager answers (animations stop while many downloads
// run), tests and tools may answer on their own.
class AnimationSwitch {
 public:
  virtual ~AnimationSwitch() = default;
  virtual bool animationsEnabled() const = 0;
};

}  // namespace platform
