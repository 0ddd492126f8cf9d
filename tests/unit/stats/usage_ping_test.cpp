#include "stats/usage_ping.h"

#include <gtest/gtest.h>

#include "stats/install_id.h"
#include "support/local_https_server.h"
#include "support/test_machine.h"
#include "util/text.h"

namespace orvik::stats {
namespace {

using testing::LocalHttpsServer;
using testing::TestMachine;

const std::string kIdFile = "C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\install-id";

bool is_lower_hex_id(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST(InstallId, FileRules) {
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::optional<std::string> kept_id;  // the id used when the file is accepted
    } cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"upper case with a line break", upper + "\n", text::ascii_lower(upper)},
        {"white space around", "  0123456789abcdef0123456789abcdef\r\n", "0123456789abcdef0123456789abcdef"},
        {"31 digits", upper.substr(1), std::nullopt},
        {"33 digits", upper + "0", std::nullopt},
        {"a stray letter", upper.substr(1) + "g", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        TestMachine m;
        if (c.content) m.add_file(kIdFile, *c.content);
        std::string id = read_or_create_install_id(m.platform());
        EXPECT_TRUE(is_lower_hex_id(id)) << c.name << ": " << id;
        if (c.kept_id) {
            EXPECT_EQ(id, *c.kept_id) << c.name;
            EXPECT_EQ(m.read(kIdFile), *c.content) << c.name << ": an accepted file is not rewritten";
        } else {
            EXPECT_EQ(m.read(kIdFile), id) << c.name << ": a new id, 32 digits and no line break";
            EXPECT_EQ(read_or_create_install_id(m.platform()), id) << c.name << ": the next start keeps it";
        }
    }
}

TEST(InstallId, NewIdsDependOnTheirInputs) {
    IdEntropy a{std::array<uint8_t, 16>{1, 2, 3}, 42, 133000000000000000ull};
    IdEntropy b = a;
    b.process_id = 43;
    IdEntropy c = a;
    c.guid.reset();
    EXPECT_TRUE(is_lower_hex_id(make_install_id(a)));
    EXPECT_EQ(make_install_id(a), make_install_id(a));
    EXPECT_NE(make_install_id(a), make_install_id(b));
    EXPECT_NE(make_install_id(a), make_install_id(c));
    EXPECT_NE(make_install_id(current_entropy()), make_install_id(current_entropy()));
}

TEST(UsagePing, RequestReachesTheEndpointWithItsHeaders) {
    for (auto [version, v] : {std::pair{"1.1.1", "1.1.1"}, std::pair{"1.2.0-beta+5", "1.2.0beta5"}}) {
        TestMachine m;
        m.set_config("trusted_certificates", testing::tls_fixture("test-ca.pem"));
        m.add_file(kIdFile, "0123456789ABCDEF0123456789ABCDEF\n");
        LocalHttpsServer server;
        server.set("/cleaner/version.json", {200, "{}"});
        std::vector<std::chrono::seconds> waits;
        usage_ping_loop(m.platform(), server.url("/cleaner/version.json"), version, [&](std::chrono::seconds s) {
            waits.push_back(s);
            return waits.size() < 2;
        });
        auto heads = server.requests();
        ASSERT_EQ(heads.size(), 2u) << "one at once, one after the wait";
        EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(43200), std::chrono::seconds(43200)}));
        std::string head = text::ascii_lower(heads[0]);
        EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")),
                  std::string("GET /cleaner/version.json?device=0123456789abcdef0123456789abcdef&v=") + v + " HTTP/1.1");
        EXPECT_NE(head.find(text::ascii_lower(std::string("\r\nuser-agent: OrvikCleaner/") + version + "\r\n")),
                  std::string::npos)
            << heads[0];
        EXPECT_NE(head.find("\r\ncache-control: no-cache"), std::string::npos) << heads[0];
    }
}

TEST(UsagePing, FailuresAreQuietAndPlainHttpIsNotUsed) {
    TestMachine m;
    int waits = 0;
    // Nothing listens on port 9: the ping fails quietly and waits for its next turn.
    usage_ping_loop(m.platform(), "https://127.0.0.1:9/cleaner/version.json", "1.1.1", [&](std::chrono::seconds) {
        return ++waits < 2;
    });
    EXPECT_EQ(waits, 2);
    auto request = ping_request("http://127.0.0.1:9/cleaner/version.json", "id", "1.1.1");
    EXPECT_TRUE(request.https_only);
    EXPECT_EQ(request.timeout_ms, 20000u);
    EXPECT_FALSE(m.platform().http.send(request).ok());
}

}  // namespace
}  // namespace orvik::stats
