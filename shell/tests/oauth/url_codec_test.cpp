#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "oauth/url_codec.h"

namespace tolvaris {
namespace {

struct CodecCase {
    std::string_view input;
    std::string_view expected;
};

TEST(UrlEncode, KeepsUnreservedBytesAndEscapesEveryOtherByte)
{
    constexpr CodecCase cases[] {
        { "ABCXYZabcxyz0189-._~", "ABCXYZabcxyz0189-._~" },
        { " ", "%20" },
        { "/", "%2F" },
        { ":", "%3A" },
        { "http://127.0.0.1:4321/callback", "http%3A%2F%2F127.0.0.1%3A4321%2Fcallback" },
        { "openid email profile", "openid%20email%20profile" },
        { "a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25" },
        { "\xC3\xA9", "%C3%A9" }, // é, one escape per byte, upper-case hex
        { "\xE2\x82\xAC", "%E2%82%AC" }, // €
        { std::string_view("\0\xFF", 2), "%00%FF" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(url_encode(c.input), c.expected);
    }
}

TEST(UrlDecode, DecodesPlusAndValidEscapesAndLeavesOtherPercentsLiteral)
{
    constexpr CodecCase cases[] {
        { "a+b%20c", "a b c" },
        { "100%", "100%" },
        { "%zz1", "%zz1" },
        { "%e2%82%ac", "\xE2\x82\xAC" },
        { "%E2%82%AC", "\xE2\x82\xAC" },
        { "4%2F0AbC", "4/0AbC" },
        { "%4", "%4" },
        { "%", "%" },
        { "%%41", "%A" }, // the first '%' is literal, decoding goes on right after it
        { "%4g%41", "%4gA" },
        { "+%2B+", " + " },
        { "caf\xC3\xA9", "caf\xC3\xA9" }, // raw UTF-8 passes through
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(url_decode(c.input), c.expected);
    }
}

TEST(UrlDecode, ReplacesInvalidUtf8WithReplacementCharacters)
{
    constexpr std::string_view fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string_view input;
        std::string expected;
    };
    Case const cases[] {
        { "%ff", std::string(fffd) },
        { "%e2%82", std::string(fffd) }, // truncated sequence: one replacement
        { "%e2%82x", std::string(fffd) + "x" },
        { "%c3%28", std::string(fffd) + "(" }, // bad continuation is kept
        { "%c0%af", std::string(fffd) + std::string(fffd) }, // overlong
        { "%ed%a0%80", std::string(fffd) + std::string(fffd) + std::string(fffd) }, // surrogate
        { "%f4%90%80%80", std::string(fffd) + std::string(fffd) + std::string(fffd) + std::string(fffd) }, // > U+10FFFF
        { "%f0%9f%98%80", "\xF0\x9F\x98\x80" },
        { "a%80b", "a" + std::string(fffd) + "b" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(url_decode(c.input), c.expected);
    }
}

TEST(UrlCodec, DecodingAnEncodedTextGivesItBack)
{
    for (std::string_view text :
        { "", "plain", "a b+c", "100%", "%41", "4/0AbC-d_e~f", "\xE2\x82\xAC \xF0\x9F\x98\x80" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(url_decode(url_encode(text)), text);
    }
}

TEST(Base64url, EncodesWithTheUrlAlphabetAndNoPadding)
{
    constexpr CodecCase cases[] {
        { "", "" },
        { "f", "Zg" },
        { "fo", "Zm8" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg" },
        { "\xFB\xFF", "-_8" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(base64url_encode(c.input), c.expected);
    }
}

}
}
