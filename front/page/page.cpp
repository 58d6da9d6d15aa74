#include "front/page/page.hpp"

#include <stdexcept>

#include "front/page/assets.hpp"
#include "front/page/js_string.hpp"

namespace morva::front::page {

namespace {

// The page around its one insertion point, the Host inside the WebSocket URL's string.
struct Template {
    std::string beforeHost;
    std::string afterHost;
};

std::string_view assetNamed(std::string_view name) {
    if (name == "bootstrapCss")
        return assets::bootstrapCss;
    if (name == "bootstrapThemeCss")
        return assets::bootstrapThemeCss;
    if (name == "jqueryJs")
        return assets::jqueryJs;
    if (name == "bootstrapJs")
        return assets::bootstrapJs;
    throw std::logic_error("home.html names an unknown asset: " + std::string(name));
}

// Puts the libraries into home.html at their {{name}} markers and splits it at {{host}}.
// Only the template is searched for markers, never the libraries' own text.
Template prepare() {
    const std::string_view html = assets::homeHtml;
    std::string out;
    out.reserve(html.size() + assets::bootstrapCss.size() + assets::bootstrapThemeCss.size() +
                assets::jqueryJs.size() + assets::bootstrapJs.size());
    Template tmpl;
    bool hostSeen = false;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = html.find("{{", pos);
        if (open == std::string_view::npos) {
            out.append(html.substr(pos));
            break;
        }
        const std::size_t close = html.find("}}", open);
        if (close == std::string_view::npos) {
            throw std::logic_error("home.html has an unclosed marker");
        }
        out.append(html.substr(pos, open - pos));
        const std::string_view name = html.substr(open + 2, close - open - 2);
        if (name == "host") {
            if (hostSeen) {
                throw std::logic_error("home.html has more than one {{host}}");
            }
            hostSeen = true;
            tmpl.beforeHost = std::move(out);
            out.clear();
        } else {
            out.append(assetNamed(name));
        }
        pos = close + 2;
    }
    if (!hostSeen) {
        throw std::logic_error("home.html has no {{host}}");
    }
    tmpl.afterHost = std::move(out);
    return tmpl;
}

const Template& homeTemplate() {
    static const Template tmpl = prepare();
    return tmpl;
}

// Prepared while the process initialises, so the first request costs no more than later ones.
[[maybe_unused]] const bool prepared = (homeTemplate(), true);

}  // namespace

std::string renderHome(std::string_view host) {
    const Template& tmpl = homeTemplate();
    const std::string escaped = escapeJsString(host);
    std::string page;
    page.reserve(tmpl.beforeHost.size() + escaped.size() + tmpl.afterHost.size());
    page.append(tmpl.beforeHost).append(escaped).append(tmpl.afterHost);
    return page;
}

}  // namespace morva::front::page
