#pragma once
// The cash-register emulator page.

#include <string>
#include <string_view>

namespace morva::front::page {

// The whole page for a request with this Host header; the WebSocket URL "ws://" + host +
// "/echo" is inserted escaped for a JavaScript string inside a script element.
std::string renderHome(std::string_view host);

}  // namespace morva::front::page
