// What a desktop host answers its web views: the embedded interface under the page origin
// (the page with the content security policy) and local files under the asset protocol.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvik::host {

struct WebResource {
    int status = 200;  // 200, or 404 when there is nothing to answer
    std::string content_type;
    std::string body;
    std::string csp;  // the policy header's value; empty for everything but the page
};

// The embedded file for a URL path ("index.html?view=widget" serves the page).
WebResource page_resource(std::string_view url_path, std::string_view csp);

// The local file named by an asset URL's percent-encoded path ("C%3A%5Cpic.png"); query and
// fragment are ignored.
WebResource local_file_resource(platform::Platform& platform, std::string_view encoded_path);

}  // namespace orvik::host
