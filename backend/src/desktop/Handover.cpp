/*
 * Turns a launch into one byte message and back. Decoding takes two steps, so that a reader learns
 * the payload's length from the fixed-size header before it reads the rest. Fields carry no names
 * or count, only their order and closing NUL bytes, so the encoder and decoders must change
 * together.
 */
#include <desktop/Handover.h>

namespace marl::desktop {

namespace {

constexpr std::string_view MAGIC = "MARL";

}

std::string encode_handover(Handover const& handover)
{
    std::string payload(1, handover.elevated ? '\1' : '\0');
    payload += handover.working_directory;
    payload += '\0';
    for (auto const& argument : handover.arguments) {
        payload += argument;
        payload += '\0';
    }
    std::string message(MAGIC);
    auto length = static_cast<std::uint32_t>(payload.size());
    // Lowest byte first: a length of 300 (0x12C) goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        message += static_cast<char>((length >> shift) & 0xFF);
    message += payload;
    return message;
}

ErrorOr<std::uint32_t> decode_handover_header(std::string_view header, std::size_t limit)
{
    if (header.size() != HANDOVER_HEADER_SIZE || header.substr(0, MAGIC.size()) != MAGIC)
        return Error::from_string("not a handover message", ErrorKind::InvalidArgument);
    std::uint32_t length = 0;
    // Goes from the highest byte down to undo the encoder's order. Without the unsigned cast, a
    // byte of 0x80 or more could be sign-extended and spoil the length.
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(header[4 + i]);
    if (length > limit)
        return Error::from_string("handover message too large", ErrorKind::InvalidArgument);
    return length;
}

ErrorOr<Handover> decode_handover_payload(std::string_view payload)
{
    // The shortest valid payload is the flag and the NUL of an empty working directory. Requiring
    // a NUL at the end means each find below succeeds, so `end` is a real position.
    if (payload.size() < 2 || payload.back() != '\0' || (payload[0] != '\0' && payload[0] != '\1'))
        return Error::from_string("malformed handover message", ErrorKind::InvalidArgument);
    Handover handover;
    handover.elevated = payload[0] == '\1';
    bool first = true;
    for (std::size_t start = 1; start < payload.size();) {
        auto end = payload.find('\0', start);
        auto field = std::string(payload.substr(start, end - start));
        if (first)
            handover.working_directory = std::move(field);
        else
            handover.arguments.push_back(std::move(field));
        first = false;
        start = end + 1;
    }
    return handover;
}

}
