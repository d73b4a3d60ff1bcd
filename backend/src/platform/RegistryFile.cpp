/*
 * Serves registry reads from a parsed export held in memory. Loading reads the file's bytes,
 * parses them into a tree and shares that tree through a const pointer, so several registries can
 * use one copy. A handle is simply the address of a key in the tree: opening walks down the
 * children by folded name, and reads cast the handle back. Handles therefore stay good only while
 * some registry still holds the tree.
 */
#include <platform/RegistryFile.h>

#include <platform/Environment.h>
#include <platform/Files.h>
#include <platform/RegFileParser.h>
#include <platform/Utf16.h>

#include <array>
#include <mutex>
#include <string>
#include <system_error>

namespace marl::platform {

namespace {

// Key names are folded on the stack up to this length; longer ones are rare.
constexpr std::size_t FOLD_BUFFER_SIZE = 256;

RegFileKey const* key_of(std::uintptr_t handle)
{
    return reinterpret_cast<RegFileKey const*>(handle);
}

std::uintptr_t handle_of(RegFileKey const* key)
{
    return reinterpret_cast<std::uintptr_t>(key);
}

// `name` is the one path component that was not found, not the whole path. It need not be
// well-formed UTF-16, hence the replacing conversion.
Error missing_key(std::u16string_view name)
{
    return Error::formatted(ErrorKind::NotFound, "registry key `{}` not found", to_utf8_replacing(name));
}

// A whole machine's export can be large, and the file is the user's own choice: no size limit.
ErrorOr<std::string> read_whole_file(std::filesystem::path const& path)
{
    auto bytes = read_file(path, NO_SIZE_LIMIT);
    // NotFound keeps its kind because from_environment turns it into an empty registry; other
    // failures become Io and are reported.
    if (bytes.is_error() && bytes.error().kind == ErrorKind::NotFound)
        return Error::formatted(ErrorKind::NotFound, "registry file `{}` not found", path.string());
    if (bytes.is_error())
        return Error::formatted(
            ErrorKind::Io, "cannot read registry file `{}`: {}", path.string(), bytes.error().message);
    return bytes;
}

ErrorOr<std::shared_ptr<RegFileContents const>> parse_contents(std::string_view bytes)
{
    auto contents = TRY(parse_reg_file(bytes));
    // The arena sits behind a unique_ptr, so moving the contents does not move the arena, and the
    // views and child pointers into it stay valid.
    return std::make_shared<RegFileContents const>(std::move(contents));
}

Error malformed(std::filesystem::path const& path, Error const& error)
{
    return Error::formatted(
        ErrorKind::InvalidArgument, "malformed registry file `{}`: {}", path.string(), error.message);
}

}

// Both roots exist but have no children: opening an empty path still succeeds, while a path such
// as `SOFTWARE` is NotFound.
RegistryFile::RegistryFile()
    : m_contents(std::make_shared<RegFileContents const>())
{
}

RegistryFile::RegistryFile(std::shared_ptr<RegFileContents const> contents)
    : m_contents(std::move(contents))
{
}

RegistryFile::~RegistryFile() = default;
RegistryFile::RegistryFile(RegistryFile&&) noexcept = default;
RegistryFile& RegistryFile::operator=(RegistryFile&&) noexcept = default;

ErrorOr<RegistryFile> RegistryFile::parse(std::string_view bytes)
{
    return RegistryFile(TRY(parse_contents(bytes)));
}

ErrorOr<RegistryFile> RegistryFile::load(std::filesystem::path const& path)
{
    auto bytes = TRY(read_whole_file(path));
    // Checked by hand rather than with TRY so that the parser's message gains the file's path.
    auto contents = parse_contents(bytes);
    if (contents.is_error())
        return malformed(path, contents.error());
    return RegistryFile(contents.release_value());
}

ErrorOr<RegistryFile> RegistryFile::from_environment()
{
    auto variable = environment_variable(std::string(REGISTRY_FILE_VARIABLE));
    if (!variable || variable->empty())
        return RegistryFile();
    // The variable's value is UTF-8 on every platform.
    auto path = path_from_text(*variable);
    auto bytes = read_whole_file(path);
    if (bytes.is_error() && bytes.error().kind == ErrorKind::NotFound)
        return RegistryFile();
    if (bytes.is_error())
        return bytes.release_error();

    // The last file parsed, by its bytes: the installed list and winget's details scan the same
    // file at once and again on every refresh, and parsing costs far more than reading it.
    struct LastParsed {
        std::mutex mutex;
        std::string bytes;
        std::shared_ptr<RegFileContents const> contents;
    };
    static LastParsed last;
    // Held across the parse, so a second caller with the same bytes waits and then finds the
    // finished tree instead of parsing it again. The file itself is read before the lock is taken.
    std::scoped_lock lock(last.mutex);
    if (!last.contents || last.bytes != bytes.value()) {
        auto contents = parse_contents(bytes.value());
        if (contents.is_error())
            return malformed(path, contents.error());
        // Bytes and tree are replaced together, and only after a successful parse, so a malformed
        // file leaves the previous pair matching. Registries that hold the old tree keep it alive.
        last.bytes = bytes.release_value();
        last.contents = contents.release_value();
    }
    return RegistryFile(last.contents);
}

ErrorOr<Registry::Handle> RegistryFile::open_key_impl(Hive hive, std::u16string_view path) const
{
    RegFileKey const* key
        = hive == Hive::LocalMachine ? &m_contents->local_machine : &m_contents->current_user;
    if (path.empty())
        return handle_of(key);
    // Opens one component per round. For `SOFTWARE\Foo`, `end` is 8, `SOFTWARE` is opened and 9
    // units are dropped; `Foo` then has no backslash, so its handle is returned. A doubled or
    // trailing backslash yields an empty component, which open_subkey_impl rejects as
    // InvalidArgument.
    while (true) {
        auto end = path.find(u'\\');
        auto handle = TRY(open_subkey_impl(handle_of(key), path.substr(0, end)));
        key = key_of(handle);
        if (end == std::u16string_view::npos)
            return handle;
        path.remove_prefix(end + 1);
    }
}

ErrorOr<Registry::Handle> RegistryFile::open_subkey_impl(Handle parent, std::u16string_view name) const
{
    if (name.empty())
        return Error::from_string("empty registry key name", ErrorKind::InvalidArgument);
    std::array<char16_t, FOLD_BUFFER_SIZE> buffer;
    // The folded name may be a view into `buffer` or `spill`, so both have to outlive the lookup.
    std::u16string spill;
    auto const& children = key_of(parent)->children;
    auto child = children.find(fold_registry_name(name, buffer, spill));
    if (child == children.end())
        return missing_key(name);
    return handle_of(&child->second);
}

ErrorOr<std::optional<std::u16string>> RegistryFile::subkey_name_impl(Handle key, std::uint32_t index) const
{
    // Indexes the ordered list rather than the map, which has no access by position. The name
    // returned is the one written in the file, not the folded one.
    auto const& children = key_of(key)->ordered_children;
    if (index >= children.size())
        return std::optional<std::u16string> {};
    return std::optional<std::u16string> { children[index]->name };
}

ErrorOr<std::optional<RegistryValue>> RegistryFile::query_value_impl(
    Handle key, std::u16string_view name) const
{
    // Stays empty: peek_value_impl lends bytes from the tree and ignores its scratch argument. The
    // copy made below is what lets the result outlive the tree.
    std::vector<std::uint8_t> unused;
    auto view = TRY(peek_value_impl(key, name, unused));
    if (!view)
        return std::optional<RegistryValue> {};
    return std::optional<RegistryValue> { RegistryValue {
        view->type, std::vector<std::uint8_t>(view->data.begin(), view->data.end()) } };
}

ErrorOr<std::optional<RegistryValueView>> RegistryFile::peek_value_impl(
    Handle key, std::u16string_view name, std::vector<std::uint8_t>&) const
{
    // A linear scan in which the first match wins. `name` may come in any case, since it is folded
    // during the comparison; an empty one matches the key's default value, whose folded name is
    // empty.
    for (auto const& entry : key_of(key)->values) {
        if (matches_folded(name, entry.folded_name))
            return std::optional<RegistryValueView> { RegistryValueView { entry.type, entry.data } };
    }
    return std::optional<RegistryValueView> {};
}

// Keys of a loaded file are parts of its tree; there is nothing to release.
void RegistryFile::close_key_impl(Handle) const
{
}

}
