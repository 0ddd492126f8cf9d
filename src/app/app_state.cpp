#include "app/app_state.h"

namespace orvik::app {

settings::Settings settings_snapshot(AppState& state) {
    std::lock_guard<std::mutex> guard(state.settings.lock);
    return state.settings.value;
}

}  // namespace orvik::app
