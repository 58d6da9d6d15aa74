#pragma once
// Every limit the ECR front sets on its peers, in one place. The defaults are what the
// programs run with; tests hand shorter ones in through FrontContext.

#include <chrono>
#include <cstddef>

namespace morva::front {

struct FrontLimits {
    // A request's line and headers together. Below the 65,535 bytes a single field may hold
    // in the HTTP parser, which would otherwise fail by throwing; larger requests get 431.
    std::size_t headerBytes = 32 * 1024;
    // The request line and headers must have arrived this long after the first wait began.
    // No path takes a body: one announced is refused (413) and never read. Not applied while a
    // complete "/echo" request waits for the session lock.
    std::chrono::milliseconds headerTime = std::chrono::seconds(10);
    // An HTTP answer (the page, a refusal, the upgrade's own) of which the client takes no
    // byte for this long is given up with its connection.
    std::chrono::milliseconds writeTime = std::chrono::seconds(10);
    // At most this many complete "/echo" requests wait for the session lock; the next gets
    // 503 at once. One whose client closes leaves the queue.
    std::size_t waitingUpgrades = 8;
    // A message to the ECR of which it takes no byte for this long ends the session, as a
    // silent ECR's does: the terminal link is read again and the next ECR gets in.
    std::chrono::milliseconds sendStall = std::chrono::seconds(20);
    // A session from which nothing has come for this long gets a ping.
    std::chrono::milliseconds pingAfter = std::chrono::seconds(20);
    // ... and ends when still nothing (no pong, no frame) has come this long after that.
    std::chrono::milliseconds silentEnd = std::chrono::seconds(40);
    // How long accepting pauses when the process is out of file descriptors and no waiting
    // request can be let go.
    std::chrono::milliseconds acceptPause = std::chrono::milliseconds(100);
};

}  // namespace morva::front
