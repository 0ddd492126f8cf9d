// The local speed-test stand-in as a program, for the end-to-end tests and `make run`:
//   orvik-speed-server [--down BYTES_PER_SECOND] [--up BYTES_PER_SECOND] [--ray CF_RAY]
// prints its origin (http://127.0.0.1:PORT) as its only line and serves until it is ended.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "support/speed_server.h"

int main(int argc, char** argv) {
    uint64_t down = 0, up = 0;
    std::string ray = "8f1d2c3b4a596877-LHR";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--down") == 0) down = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--up") == 0) up = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--ray") == 0) ray = argv[i + 1];
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

    orvik::testing::SpeedServer server;
    server.set_rates(down, up);
    server.answer_with([ray](const orvik::testing::SpeedServer::Request&) {
        orvik::testing::SpeedServer::Answer answer;
        answer.headers = {{"server-timing", "cfRequestDuration;dur=0.4"}, {"cf-ray", ray}};
        return answer;
    });
    std::cout << server.origin() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
