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
    // The request line and headers must have arrived this long after the first wait began;
    // a request body gets the same time again. Not applied while a complete "/echo" request
    // waits for the session lock: that wait has no end.
    std::chrono::milliseconds headerTime = std::chrono::seconds(10);
    // A session from which nothing has come for this long gets a ping.
    std::chrono::milliseconds pingAfter = std::chrono::seconds(20);
    // ... and ends when still nothing (no pong, no frame) has come this long after that.
    std::chrono::milliseconds silentEnd = std::chrono::seconds(40);
    // How long accepting pauses when the process is out of file descriptors and no waiting
    // request can be let go.
    std::chrono::milliseconds acceptPause = std::chrono::milliseconds(100);
};

}  // namespace morva::front
