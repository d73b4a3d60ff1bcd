// The Windows face of the simulated package managers. Copied as winget.exe, choco.exe,
// powershell.exe, msiexec.exe or a setup program, it hands its command line to the relay
// (sim/windows/relay) on 127.0.0.1, which runs the one simulator of sim/ with it: a Windows
// program cannot start a Unix one under Wine. It writes the simulator's output to its own
// streams as it comes, applies the registry changes the simulator made to this machine's
// registry, and exits with the simulator's exit code.
//
// MARL_SIM_RELAY names the relay's port and MARL_SIM_RELAY_SECRET the run's secret, which the
// relay checks before it runs anything. Started under its own name with `--sync-registry`, it
// makes the registry's Uninstall keys those of the simulator's registry file.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Opens the request as raw bytes, with no length before it, unlike the text fields that follow.
constexpr std::string_view MAGIC = "MARLSIM1";
// The variables the simulator reads, handed to it as they are set here.
constexpr std::array<wchar_t const*, 1> SIM_VARIABLES { L"MARL_SIM_DIR" };
// Used for failures before any of the request is sent; EXIT_LOST covers those from sending
// onwards.
constexpr int EXIT_SETUP = 98;
constexpr int EXIT_LOST = 97;

// Converts in two calls: the first only measures, the second fills a string of that size. Passing
// the length explicitly keeps a terminator out of the count.
std::string utf8(std::wstring_view text)
{
    // The API treats a length of zero as an error, so empty text has to be answered here.
    if (text.empty())
        return {};
    auto size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    auto size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// Gives nullopt for a variable that is not set, which main relies on to tell a missing setting
// from a present one.
std::optional<std::wstring> variable(wchar_t const* name)
{
    std::wstring value(256, L'\0');
    for (;;) {
        auto size = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (size == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
        // On success the size leaves out the terminator; when the buffer is too small it includes
        // it. A value of 300 characters first returns 301, the buffer grows to 301, and the second
        // call returns 300, which passes this test and trims the string.
        if (size < value.size()) {
            value.resize(size);
            return value;
        }
        value.resize(size);
    }
}

std::wstring own_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        auto size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A path that does not fit is cut and the returned size equals the buffer's, so only a
        // smaller size proves the path is whole. Otherwise the buffer doubles, from 260 to 520 and
        // so on.
        if (size < buffer.size()) {
            buffer.resize(size);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Loops because one write may take only part of the bytes. A failed write is dropped silently, so
// a closed output stream does not stop main from reading on to the exit code.
void write_to(DWORD stream, std::string_view bytes)
{
    auto handle = GetStdHandle(stream);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
            || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

// Returns the code it was given, so that main can report and leave in one statement.
int fail(std::wstring const& program, std::string_view message, int code)
{
    write_to(STD_ERROR_HANDLE, utf8(program) + " (simulated): " + std::string(message) + "\r\n");
    return code;
}

// Writes the low byte first whatever the machine's own order: 258 becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts UTF-8 bytes, not characters, and no terminator follows the text.
void put_text(std::string& out, std::string_view text)
{
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reverses put_u32 by starting at the highest byte: 02 01 00 00 gives 0, 0, 1, then 1 * 256 + 2 =
// 258. The caller must supply at least four bytes. The unsigned cast stops bytes from 0x80 up
// being sign-extended over the rest.
std::uint32_t get_u32(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

// Owns one socket and closes it on destruction, also after a failed connect. Call open once,
// before any transfer, since it overwrites m_socket without closing it.
class Connection {
public:
    ~Connection()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }

    bool open(std::uint16_t port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (m_socket == INVALID_SOCKET)
            return false;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }

    bool send_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto sent = send(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Collects exactly size bytes, as recv may return fewer than asked. It returns false if the
    // peer closes or an error comes first, and the string is then only partly filled. A size of
    // zero succeeds without touching the socket, so empty payloads work.
    bool read_exact(std::string& into, std::size_t size)
    {
        into.resize(size);
        std::size_t got = 0;
        while (got < size) {
            auto received = recv(m_socket, into.data() + got, static_cast<int>(size - got), 0);
            if (received <= 0)
                return false;
            got += static_cast<std::size_t>(received);
        }
        return true;
    }

private:
    SOCKET m_socket { INVALID_SOCKET };
};

// "HKEY_LOCAL_MACHINE\SOFTWARE\..." as a root and the path below it.
std::optional<std::pair<HKEY, std::wstring>> split_key(std::string_view path)
{
    auto slash = path.find('\\');
    auto root_name = path.substr(0, slash);
    HKEY root = nullptr;
    if (root_name == "HKEY_LOCAL_MACHINE")
        root = HKEY_LOCAL_MACHINE;
    else if (root_name == "HKEY_CURRENT_USER")
        root = HKEY_CURRENT_USER;
    // A root alone, with or without its trailing backslash, is refused, so a delete frame cannot
    // name a whole hive that way.
    if (!root || slash == std::string_view::npos || slash + 1 == path.size())
        return std::nullopt;
    return std::pair { root, wide(path.substr(slash + 1)) };
}

// The registry changes come as frames: 'D' deletes a key with everything below it, 'K' creates
// a key (the one the next frames write into), 'V' sets a value (type, name, data) and 'U' removes
// one (name).
class RegistryWriter {
public:
    ~RegistryWriter() { close(); }

    // Frames depend on their order: 'V' and 'U' act on the key opened by the latest 'K' and fail
    // if there is none. A false result makes main stop.
    bool apply(char kind, std::string_view payload)
    {
        if (kind == 'D') {
            auto key = split_key(payload);
            if (!key)
                return false;
            auto status = RegDeleteTreeW(key->first, key->second.c_str());
            // A key that is already gone counts as deleted, since the end state is the same.
            return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
        }
        if (kind == 'K') {
            // The previous key is closed first, so a 'K' that fails cannot leave later values
            // going into the old key. An existing key is opened with its values kept.
            close();
            auto key = split_key(payload);
            return key
                && RegCreateKeyExW(
                       key->first, key->second.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &m_key, nullptr)
                == ERROR_SUCCESS;
        }
        if (kind == 'U') {
            if (!m_key)
                return false;
            auto name = wide(payload);
            // An empty name stands for the key's default value, which the API takes as a null
            // name.
            auto status = RegDeleteValueW(m_key, name.empty() ? nullptr : name.c_str());
            return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
        }
        // Also turns away unknown kinds, and payloads too short for the two four-byte numbers read
        // next.
        if (kind != 'V' || payload.size() < 8 || !m_key)
            return false;
        // The type is at offset 0, the name's length at 4, the name at 8, and the data takes the
        // rest. With a seven-byte name the data starts at 15.
        auto type = get_u32(payload);
        auto name_size = get_u32(payload.substr(4));
        if (payload.size() < 8 + std::size_t(name_size))
            return false;
        auto name = wide(payload.substr(8, name_size));
        auto data = payload.substr(8 + name_size);
        // The data goes in byte for byte, so string types must arrive as UTF-16 with their
        // terminator; only the name is converted from UTF-8.
        return RegSetValueExW(m_key, name.empty() ? nullptr : name.c_str(), 0, type,
                   reinterpret_cast<BYTE const*>(data.data()), static_cast<DWORD>(data.size()))
            == ERROR_SUCCESS;
    }

private:
    void close()
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

    HKEY m_key { nullptr };
};

std::vector<std::wstring> arguments()
{
    int count = 0;
    auto** list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    // Starts at 1 to skip the program name, which the request carries as a full path instead. A
    // failed parse gives a null list and so no arguments.
    for (int i = 1; list && i < count; ++i)
        result.emplace_back(list[i]);
    LocalFree(list);
    return result;
}

std::wstring current_folder()
{
    // The first call returns the size with the terminator, the second the length without it: for
    // C:\Temp, 8 and then 7, so the resize drops the extra character.
    std::wstring buffer(GetCurrentDirectoryW(0, nullptr), L'\0');
    buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return buffer;
}

}

int main()
{
    auto const self = own_path();
    auto const program = self.substr(self.find_last_of(L'\\') + 1);

    auto port_text = variable(L"MARL_SIM_RELAY");
    auto secret = variable(L"MARL_SIM_RELAY_SECRET");
    if (!port_text || !secret)
        return fail(program, "MARL_SIM_RELAY and MARL_SIM_RELAY_SECRET must be set", EXIT_SETUP);
    // Text without a leading number converts to 0, so the zero check below catches it too.
    auto port = std::wcstoul(port_text->c_str(), nullptr, 10);
    if (port == 0 || port > 65535)
        return fail(program, "MARL_SIM_RELAY is not a port", EXIT_SETUP);

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return fail(program, "Winsock did not start", EXIT_SETUP);
    // Must come after WSAStartup, as no socket can be created before Winsock is running.
    Connection relay;
    if (!relay.open(static_cast<std::uint16_t>(port)))
        return fail(program, "the relay does not answer on 127.0.0.1", EXIT_SETUP);

    // The field order is part of the protocol: magic, secret, own path, current folder, then the
    // variables and the arguments, each list preceded by its count.
    std::string request(MAGIC);
    put_text(request, utf8(*secret));
    put_text(request, utf8(self));
    put_text(request, utf8(current_folder()));
    // Collected before writing because unset variables are left out, and the count has to match
    // what follows.
    std::vector<std::string> variables;
    for (auto const* name : SIM_VARIABLES) {
        if (auto value = variable(name))
            variables.push_back(utf8(name) + "=" + utf8(*value));
    }
    put_u32(request, static_cast<std::uint32_t>(variables.size()));
    for (auto const& entry : variables)
        put_text(request, entry);
    auto const args = arguments();
    put_u32(request, static_cast<std::uint32_t>(args.size()));
    for (auto const& arg : args)
        put_text(request, utf8(arg));
    if (!relay.send_all(request))
        return fail(program, "the relay closed the connection", EXIT_LOST);

    // Lives outside the loop so that the key opened by one frame stays open for the next ones.
    RegistryWriter registry;
    std::string header;
    std::string payload;
    // Each frame has a five-byte header, the kind and the payload's length, so three bytes of
    // output begin with 'o' 03 00 00 00.
    while (relay.read_exact(header, 5)) {
        auto kind = header[0];
        if (!relay.read_exact(payload, get_u32(std::string_view(header).substr(1))))
            break;
        switch (kind) {
        case 'o':
            write_to(STD_OUTPUT_HANDLE, payload);
            break;
        case 'e':
            write_to(STD_ERROR_HANDLE, payload);
            break;
        case 'x':
            // Only this frame ends the run normally. Frames are handled in order, so earlier
            // output and registry changes have been dealt with by then; C2 0B 00 00 exits with
            // 3010.
            if (payload.size() == 4)
                return static_cast<int>(get_u32(payload));
            return fail(program, "the relay sent a bad exit code", EXIT_LOST);
        default:
            if (!registry.apply(kind, payload))
                return fail(
                    program, "the registry change failed: " + std::string(payload.substr(0, 200)), EXIT_LOST);
        }
    }
    // Reached when the stream ends between frames or inside one, so a run cut short is not taken
    // for a success.
    return fail(program, "the relay closed the connection before the end", EXIT_LOST);
}
