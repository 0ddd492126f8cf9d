#include "config/assets.h"

namespace orvik::config {

// FIXME: replaced by the table generated from the built interface.
const Asset* find_asset(std::string_view url_path) {
    (void)url_path;
    return nullptr;
}

}  // namespace orvik::config
