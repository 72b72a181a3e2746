// SHA-256 through the platform's library: the published test vectors, so a
// wrong binding (a truncated length, another algorithm) shows, and the hex
// form a site pins files with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"

namespace {

std::string HexOf(const std::string& text) {
    Sha256Digest digest{};
    EXPECT_TRUE(Sha256Of({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, digest));
    return Sha256Hex(digest);
}

}  // namespace

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(HexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(HexOf(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, HexReadsBackAndRefusesAnythingElse) {
    const std::string hex = HexOf("abc");
    Sha256Digest digest{};
    ASSERT_TRUE(Sha256FromHex(hex, digest));
    EXPECT_EQ(Sha256Hex(digest), hex);
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(Sha256FromHex(upper, digest));
    EXPECT_EQ(Sha256Hex(digest), hex);
    const std::string bad[] = {"", hex.substr(1), hex + "0", "g" + hex.substr(1), " " + hex.substr(1)};
    for (const std::string& text : bad) EXPECT_FALSE(Sha256FromHex(text, digest)) << text;
}
