#include "duplicates/deletion.h"
#include "duplicates/scan.h"
#include "app/command_registration.h"

namespace orvik::bridge {

// The scan options as a record: every key required, other keys ignored.
template <>
struct ArgDecoder<dup::DupOptions> {
    static dup::DupOptions decode(const Json& value) {
        if (!value.is_object()) throw_invalid_type(value, "struct DupOptions");
        dup::DupOptions options;
        bool seen[4] = {false, false, false, false};
        for (const auto& [key, field] : value.items()) {
            if (key == "paths") {
                options.paths = ArgDecoder<std::vector<std::string>>::decode(field);
                seen[0] = true;
            } else if (key == "minSize") {
                options.min_size = ArgDecoder<uint64_t>::decode(field);
                seen[1] = true;
            } else if (key == "types") {
                options.types = ArgDecoder<std::vector<std::string>>::decode(field);
                seen[2] = true;
            } else if (key == "skipSystem") {
                options.skip_system = ArgDecoder<bool>::decode(field);
                seen[3] = true;
            }
        }
        const char* names[4] = {"paths", "minSize", "types", "skipSystem"};
        for (int i = 0; i < 4; ++i)
            if (!seen[i]) throw TypeMismatch(std::string("missing field `") + names[i] + "`");
        return options;
    }
};

}  // namespace orvik::bridge

namespace orvik::dup {

void register_commands(bridge::CommandTable& table) {
    table.bind("dup_scan", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto options = args.get<DupOptions>("options");
        return [&app, options = std::move(options)] {
            return bridge::Outcome::success_text(reply_json(
                run_dup_scan({app.platform.fs, app.platform.env, app.platform.clock, app.host, app.pools, app.state},
                             options),
                &app.pools));
        };
    });
    table.bind("dup_cancel", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app] {
            app.state.dup_cancelled.store(true);
            return bridge::Outcome::success();
        };
    });
    table.bind("dup_delete", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto paths = args.get<std::vector<std::string>>("paths");
        bool permanent = args.get<bool>("permanent");
        return [&app, paths = std::move(paths), permanent] {
            return bridge::Outcome::success(to_json(delete_duplicates(app.platform.fs, app.platform.shell, app.state, paths, permanent)));
        };
    });
    table.bind("dup_no_recycle", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto paths = args.get<std::vector<std::string>>("paths");
        return [&app, paths = std::move(paths)] {
            return bridge::Outcome::success(Json(paths_without_recycle_bin(app.platform.shell, paths)));
        };
    });
}

}  // namespace orvik::dup
