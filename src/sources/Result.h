#pragma once

#include "platform/Request.h"
#include "platform/Result.h"

namespace sources {

// The asynchronous pieces the probes, resolvers and services of this layer answer with.
using platform::Operation;
using platform::Request;
using platform::Result;
using platform::Task;
// A failure as the link probes and resolvers report it: where it comes from, a code, a text for
// the log and the user.
using SourceError = platform::Failure;

}  // namespace sources
