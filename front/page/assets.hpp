#pragma once
// Files embedded whole into the program at build time (embed_assets.cmake writes their
// definitions from home.html and node_modules).

#include <string_view>

namespace morva::front::page::assets {

extern const std::string_view homeHtml;           // our page template
extern const std::string_view bootstrapCss;       // Bootstrap 3.3.5 bootstrap.min.css
extern const std::string_view bootstrapThemeCss;  // Bootstrap 3.3.5 bootstrap-theme.min.css
extern const std::string_view jqueryJs;           // jQuery 2.1.4 jquery.min.js
extern const std::string_view bootstrapJs;        // Bootstrap 3.3.5 bootstrap.min.js

}  // namespace morva::front::page::assets
