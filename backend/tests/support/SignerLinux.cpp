/*
 * Makes minisign keys and signatures by running the minisign program on files in a temporary
 * folder. The constructor generates the pair and cuts the key id and the key text out of the
 * public key file. Each sign() call then writes the data there, signs it with the stored secret
 * key and reads the signature file back. The folder must outlive every signing, so it belongs to
 * the signer.
 */
#include "Signer.h"

#include "TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace marl::testing {

namespace {

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Both output streams are discarded, so the thrown text names the command instead. A shell reads
// the command: paths and comments stand in single quotes and must not contain one.
void run(std::string const& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

}

// The minisign program's key files, in a folder that goes with the signer.
struct Signer::Keys {
    TempFolder folder { "marl-minisign" };
    std::string path(std::string_view name) const { return (folder / name).string(); }
};

Signer::Signer()
    : m_keys(std::make_unique<Keys>())
{
    // -W makes a key without a password, so no signing stops to ask for one.
    run("minisign -G -W -p '" + m_keys->path("key.pub") + "' -s '" + m_keys->path("key.sec") + "'");
    m_public_key_file = read_file(m_keys->path("key.pub"));
    // "untrusted comment: minisign public key E24D26F68848408F\n<key>\n"
    auto first_end = m_public_key_file.find('\n');
    auto first = m_public_key_file.substr(0, first_end);
    m_key_id_text = first.substr(first.rfind(' ') + 1);
    auto second_end = m_public_key_file.find('\n', first_end + 1);
    m_public_key = m_public_key_file.substr(first_end + 1, second_end - first_end - 1);
}

Signer::~Signer() = default;

std::string Signer::sign(std::string_view data, std::string const& trusted_comment, Format format)
{
    write_file(m_keys->path("data"), data);
    run(std::string("minisign -S") + (format == Format::Legacy ? " -l" : "") + " -s '"
        + m_keys->path("key.sec") + "' -m '" + m_keys->path("data") + "' -x '" + m_keys->path("data.sig")
        + "' -t '" + trusted_comment + "'");
    return read_file(m_keys->path("data.sig"));
}

}
