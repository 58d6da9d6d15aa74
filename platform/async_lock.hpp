#pragma once
// The coroutine lock lives in util/async_lock.hpp; this name stays only until the session's
// write lock uses it from there.

#include "util/async_lock.hpp"

namespace platform {
using AsyncLock = util::AsyncLock;
}  // namespace platform
