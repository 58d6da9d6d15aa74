#pragma once
// What a program needs to run the ECR front (cmd/common does this for both programs):
//
//   front::CurrentSession session;
//   bridge::ProcessContext processing{link, session, debug, link.reconnecting(), counters};
//   front::FrontContext front(io.get_executor(), processing, session);
//   front::BuffHandler forwarder(session);  // terminal -> ECR: the sink the links are given
//   forwarder.attach(front.status, front.held);
//   auto ec = co_await front::serveHttp(port, front);  // returns only on failure

#include "front/buff_handler.hpp"
#include "front/current_session.hpp"
#include "front/server.hpp"
