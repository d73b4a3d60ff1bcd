/*
 * Follows a minisign signature from text to verdict: unwrap_signature_text takes off an optional
 * base64 layer, MinisignSignature::decode reads the four lines, and verify checks the result
 * against a key and the data. Signer supplies keys and good signatures; the failure tests spoil
 * one piece at a time and compare the exact message, so a change of wording or of the order of
 * checks shows up here. The last test only reads a file name out of a comment and verifies
 * nothing.
 */
#include <crypto/Minisign.h>

#include <support/Base64.h>
#include <support/Signer.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using marl::crypto::MinisignPublicKey;
using marl::crypto::MinisignSignature;
using marl::crypto::unwrap_signature_text;
using marl::testing::from_base64;
using marl::testing::Signer;
using marl::testing::to_base64;

// A final line break adds no empty line, so a signature gives indexes 0 to 3: untrusted comment,
// signature, trusted comment and global signature. A carriage return would stay on its line.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The end follows the last line as well, so joining the lines of a text that ends in "\n" gives
// that text back.
std::string join_lines(std::vector<std::string> const& lines, std::string_view end = "\n")
{
    std::string text;
    for (auto const& line : lines)
        text += line + std::string(end);
    return text;
}

marl::ErrorOr<void> decode_and_verify(
    MinisignPublicKey const& key, std::string_view signature, std::string_view data)
{
    // A text that does not decode returns its error here, before the key or the data is looked at.
    auto decoded = TRY(MinisignSignature::decode(signature));
    return marl::crypto::verify(key, decoded, data);
}

constexpr std::string_view DATA = "{\"version\": 6, \"categories\": []}\n";

}

TEST(Minisign, VerifiesAPrehashedSignature)
{
    Signer signer;
    auto text = signer.sign(DATA, "timestamp:1700000000 file:curated.json");
    auto signature = MinisignSignature::decode(text);
    // Has to be an ASSERT, as the lines below read the value, which a failed decode does not have.
    ASSERT_FALSE(signature.is_error()) << signature.error().message;
    EXPECT_EQ(signature->algorithm(), MinisignSignature::Algorithm::Prehashed);
    EXPECT_EQ(signature->key_id(), signer.public_key().key_id());
    EXPECT_EQ(signature->trusted_comment(), "timestamp:1700000000 file:curated.json");
    auto verified = marl::crypto::verify(signer.public_key(), *signature, DATA);
    EXPECT_FALSE(verified.is_error()) << verified.error().message;

    // Empty data is data too.
    EXPECT_FALSE(decode_and_verify(signer.public_key(), signer.sign("", "empty"), "").is_error());
}

TEST(Minisign, RefusesEachWayASignatureCanFail)
{
    Signer signer;
    Signer stranger;
    auto good = signer.sign(DATA, "catalog v6");

    auto lines = lines_of(good);
    // The signature of the data still fits after this change. Only the global signature, which
    // also covers the trusted comment, can reveal it.
    lines[2] = "trusted comment: catalog v7";
    auto other_comment = join_lines(lines);

    // The right key id with another key's bytes: the id alone proves nothing.
    auto key_bytes = from_base64(signer.public_key_text());
    auto stranger_bytes = from_base64(stranger.public_key_text());
    // The first 10 bytes are the algorithm (2) and the key id (8); the 32 after them are the key
    // itself. The result passes the id check, so the refusal must come from the signature.
    auto impostor = MUST(
        MinisignPublicKey::from_base64(to_base64(key_bytes.substr(0, 10) + stranger_bytes.substr(10))));

    struct Case {
        std::string name;
        MinisignPublicKey key;
        std::string signature;
        std::string data;
        std::string error;
    };
    // The changed byte turns version 6 into 7 and keeps the length, so only the content differs.
    // The stranger's key is reported by its id, not as data that does not match.
    Case const cases[] = {
        { "one byte added", signer.public_key(), good, std::string(DATA) + " ",
            "signature does not match the data" },
        { "one byte changed", signer.public_key(), good, "{\"version\": 7, \"categories\": []}\n",
            "signature does not match the data" },
        { "another key", stranger.public_key(), good, std::string(DATA),
            "signature key id " + signer.key_id_text() + " does not match public key id "
                + stranger.key_id_text() },
        { "another key with the same id", impostor, good, std::string(DATA),
            "signature does not match the data" },
        { "trusted comment changed", signer.public_key(), other_comment, std::string(DATA),
            "trusted comment signature does not match" },
        { "legacy signature", signer.public_key(), signer.sign(DATA, "old", Signer::Format::Legacy),
            std::string(DATA), "legacy signatures are not accepted" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_and_verify(c.key, c.signature, c.data);
        // A failed ASSERT leaves the whole test, so the rows after it do not run.
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, c.error);
    }
}

TEST(Minisign, AcceptsLfAndCrLfLineEnds)
{
    Signer signer;
    auto lines = lines_of(signer.sign(DATA, "catalog v6"));
    // In order: LF, CRLF, LF without the last line break, and CRLF followed by blank lines. Line
    // breaks after the global signature are accepted, whereas other text there is refused in the
    // next test.
    std::string const forms[] = {
        join_lines(lines),
        join_lines(lines, "\r\n"),
        join_lines(lines).substr(0, join_lines(lines).size() - 1),
        join_lines(lines, "\r\n") + "\r\n\n",
    };
    for (auto const& form : forms) {
        // Prints the line ends as escapes; otherwise the forms would look alike in a failure
        // message.
        SCOPED_TRACE(testing::PrintToString(form));
        auto result = decode_and_verify(signer.public_key(), form, DATA);
        EXPECT_FALSE(result.is_error()) << result.error().message;
    }
}

TEST(Minisign, MalformedSignatureFilesSayWhatIsWrong)
{
    Signer signer;
    auto lines = lines_of(signer.sign(DATA, "catalog v6"));
    // Works on a copy, so each row has a single fault and the good lines stay as they were for the
    // next.
    auto with_line = [&](std::size_t index, std::string replacement) {
        auto changed = lines;
        changed[index] = std::move(replacement);
        return join_lines(changed);
    };
    // These are 74 bytes: algorithm (2), key id (8) and signature (64). Cutting to 73 below keeps
    // the base64 valid and makes only the length wrong.
    auto signature_bytes = from_base64(lines[1]);
    auto global_bytes = from_base64(lines[3]);
    // 74 bytes take 100 base64 characters, the last of them one '='. Without it 99 remain, which a
    // strict decoder refuses.
    auto line_2_without_padding = lines[1].substr(0, lines[1].find('='));

    struct Case {
        std::string name, text, error;
    };
    // Without its first character the global signature has 87 characters instead of 88, which is
    // no multiple of four and so not valid base64. The row with swapped lines has faults in both
    // moved lines; its message shows that the trusted comment's prefix is checked before the
    // signature line is decoded.
    Case const cases[] = {
        { "empty", "", "malformed signature: fewer than four lines" },
        { "three lines", join_lines({ lines[0], lines[1], lines[2] }),
            "malformed signature: fewer than four lines" },
        { "text after the end", join_lines(lines) + "junk\n",
            "malformed signature: text after the global signature" },
        { "no untrusted comment", with_line(0, "comment: x"), "malformed signature: no untrusted comment" },
        { "no trusted comment", with_line(2, "trusted: x"), "malformed signature: no trusted comment" },
        { "bad character", with_line(1, "!" + lines[1].substr(1)),
            "malformed signature: signature line is not valid base64" },
        { "padding missing", with_line(1, line_2_without_padding),
            "malformed signature: signature line is not valid base64" },
        { "trailing blank", with_line(1, lines[1] + " "),
            "malformed signature: signature line is not valid base64" },
        { "one byte short", with_line(1, to_base64(signature_bytes.substr(0, 73))),
            "malformed signature: signature line has the wrong length" },
        { "unknown algorithm", with_line(1, to_base64("Xy" + signature_bytes.substr(2))),
            "malformed signature: unknown signature algorithm" },
        { "global signature not base64", with_line(3, lines[3].substr(1)),
            "malformed signature: global signature is not valid base64" },
        { "global signature short", with_line(3, to_base64(global_bytes.substr(0, 63))),
            "malformed signature: global signature has the wrong length" },
        { "lines swapped", join_lines({ lines[0], lines[2], lines[1], lines[3] }),
            "malformed signature: no trusted comment" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto signature = MinisignSignature::decode(c.text);
        ASSERT_TRUE(signature.is_error());
        EXPECT_EQ(signature.error().message, c.error);
    }
}

TEST(Minisign, PublicKeysAreTheBase64TextOnly)
{
    Signer signer;
    auto key_bytes = from_base64(signer.public_key_text());
    struct Case {
        std::string name, text, error;
    };
    // Nothing is trimmed, so even one line break makes the text invalid. The empty text is valid
    // base64 for zero bytes and fails on its length instead. "ED" differs from the expected "Ed"
    // only in case, and that is enough to refuse the key.
    Case const cases[] = {
        { "the key file", signer.public_key_file(), "not valid base64" },
        { "a trailing line break", signer.public_key_text() + "\n", "not valid base64" },
        { "a bad character", "*" + signer.public_key_text().substr(1), "not valid base64" },
        { "empty", "", "0 bytes instead of 42" },
        { "short", to_base64(key_bytes.substr(0, 40)), "40 bytes instead of 42" },
        { "another algorithm", to_base64("ED" + key_bytes.substr(2)), "not an Ed25519 key" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = MinisignPublicKey::from_base64(c.text);
        ASSERT_TRUE(key.is_error());
        EXPECT_EQ(key.error().message, c.error);
    }
    auto key = MinisignPublicKey::from_base64(signer.public_key_text());
    ASSERT_FALSE(key.is_error());
    // 42 bytes divide evenly by three, so the text is 42 / 3 * 4 = 56 characters without padding.
    EXPECT_EQ(signer.public_key_text().size(), 56u);
}

TEST(Minisign, UnwrapsBase64WrappedSignatureText)
{
    Signer signer;
    auto text = signer.sign(DATA, "catalog v6");
    auto wrapped = to_base64(text);
    auto not_utf8 = to_base64("untrusted comment: \xFF\n");
    struct Case {
        std::string name, downloaded, expected;
    };
    // Whatever is not strict base64 of UTF-8 text comes back exactly as it was received, outer
    // white space included, so unwrapping has no error of its own. "QR==" would decode to "A", but
    // its four unused bits are 0001 instead of zero; the strict form is "QQ==".
    Case const cases[] = {
        { "plain text stays", text, text },
        { "base64", wrapped, text },
        { "base64 and a line break", wrapped + "\n", text },
        { "Unicode white space around", "\xC2\xA0\xE3\x80\x80 " + wrapped + "\r\n\xE2\x80\xA8", text },
        { "not UTF-8 once decoded", not_utf8, not_utf8 },
        { "padding missing", wrapped.substr(0, wrapped.find('=')), wrapped.substr(0, wrapped.find('=')) },
        { "stray bits", "QR==", "QR==" },
        { "line-wrapped base64", wrapped.substr(0, 76) + "\n" + wrapped.substr(76),
            wrapped.substr(0, 76) + "\n" + wrapped.substr(76) },
        { "blank", " \n", " \n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unwrap_signature_text(c.downloaded), c.expected);
    }
    // The whole path at once: a wrapped text with a line break after it still verifies once
    // unwrapped.
    EXPECT_FALSE(
        decode_and_verify(signer.public_key(), unwrap_signature_text(wrapped + "\n"), DATA).is_error());
}

namespace {

TEST(Minisign, ReadsTheFileATrustedCommentNames)
{
    struct Case {
        std::string_view comment;
        std::optional<std::string_view> file;
    };
    // Fields are separated by tabs, and the first one that begins with "file:" counts. A space
    // belongs to the name, and "my file:setup.exe" names no file because its field begins
    // otherwise. "file:" gives an empty name, which is not the same as no name.
    Case const cases[] = {
        { "timestamp:1717236000\tfile:marl-setup.exe\thashed", "marl-setup.exe" },
        { "timestamp:1717236000\tfile:marl setup.exe", "marl setup.exe" },
        { "file:setup", "setup" },
        { "file:", "" },
        { "timestamp:1\tfile:a.exe\tfile:b.exe", "a.exe" },
        { "Marl update", std::nullopt },
        { "timestamp:1717236000\thashed", std::nullopt },
        { "my file:setup.exe", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(marl::crypto::trusted_comment_file(c.comment), c.file);
    }
}

}
