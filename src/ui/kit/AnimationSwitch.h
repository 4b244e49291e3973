#pragma once

#include "platform/AnimationSwitch.h"

namespace ui::kit {

// What the kit asks before a view animates; the program's performance manager answers.
using AnimationSwitch = platform::AnimationSwitch;

}  // namespace ui::kit
