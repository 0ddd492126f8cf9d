// One Platform per run: the services of the operating system the back end may use.
// Production code gets it from make_platform(); tests assemble their own.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file_system.h"
#include "platform/http.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/sampler.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/volumes.h"

namespace orvik::platform {

struct Platform {
    Env& env;
    FileSystem& fs;
    Registry& registry;
    ProcessRunner& runner;
    Sampler& sampler;
    Clock& clock;
    Volumes& volumes;
    Shell& shell;
    Http& http;
    ServiceManager& services;
};

// Owns the implementations behind a Platform.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    virtual Platform& platform() = 0;
};

// The real system on Windows; on Linux the simulated machine named by ORVIK_MACHINE.
std::unique_ptr<PlatformServices> make_platform();

}  // namespace orvik::platform
