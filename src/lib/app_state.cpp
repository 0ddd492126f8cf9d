#include "lib/app_state.h"

namespace orvik::lib {

settings::Settings settings_snapshot(AppState& state) {
    std::lock_guard<std::mutex> guard(state.settings.lock);
    return state.settings.value;
}

}  // namespace orvik::lib
