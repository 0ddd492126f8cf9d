#include "duplicates/digest.h"

#include <gtest/gtest.h>

namespace orvik::dup {
namespace {

TEST(Blake3, KnownDigests) {
    EXPECT_EQ(to_hex(Blake3::of("")), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(to_hex(Blake3::of("abc")), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
    // Upstream's test vector for 1,024 bytes of i % 251.
    std::string vector(1024, '\0');
    for (size_t i = 0; i < vector.size(); ++i) vector[i] = static_cast<char>(i % 251);
    EXPECT_EQ(to_hex(Blake3::of(vector)), "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7");
}

// Fed in blocks or at once, across the sizes where the SIMD paths take over.
TEST(Blake3, BlocksGiveTheSameDigestAsOneCall) {
    for (size_t size : {size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{65'536}, size_t{3'000'001}}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 251 + 7) % 256);
        Blake3 hasher;
        for (size_t at = 0; at < size; at += 4099) hasher.update(data.data() + at, std::min<size_t>(4099, size - at));
        EXPECT_EQ(hasher.finish(), Blake3::of(data));
    }
}

}  // namespace
}  // namespace orvik::dup
