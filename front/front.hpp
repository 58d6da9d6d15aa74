#pragma once
// What a program needs to run the ECR front:
//
//   front::CurrentSession session;
//   bridge::ProcessContext processing{writer, session, debug, reconnecting, true};
//   front::FrontContext front(io.get_executor(), processing, session);
//   co_spawn(io, front::BuffHandler(queue, session), ...);
//   auto ec = co_await front::serveHttp(port, front);  // returns only on failure

#include "front/buff_handler.hpp"
#include "front/current_session.hpp"
#include "front/server.hpp"
