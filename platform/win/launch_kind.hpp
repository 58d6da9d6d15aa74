#pragma once
// How this process was started: by the Service Control Manager, by a user in an
// interactive session, or neither (a scheduled task, a child of a service...).

namespace morva::platform::win {

enum class LaunchKind { serviceManager, interactive, neither };

LaunchKind detectLaunch();

}  // namespace morva::platform::win
