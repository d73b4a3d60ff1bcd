/*
 * Wraps raw registry handles in move-only keys and forwards calls on a key to the virtual
 * functions of the registry it came from. Paths and value names arrive as UTF-8 and are converted
 * to UTF-16 on the way; subkey names are UTF-16 already. A key is a registry pointer plus a
 * handle, and a null pointer marks it closed: reads then answer an error, and closing again does
 * nothing.
 */
#include <platform/Registry.h>

#include <core/Utf8.h>
#include <platform/Utf16.h>

#include <algorithm>
#include <array>
#include <utility>

namespace marl::platform {

RegistryKey::RegistryKey(Registry const& registry, std::uintptr_t handle)
    : m_registry(&registry)
    , m_handle(handle)
{
}

// Emptying the source keeps its destructor from closing the handle that now belongs to this key.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_registry(std::exchange(other.m_registry, nullptr))
    , m_handle(std::exchange(other.m_handle, 0))
{
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other) {
        // The handle held so far must be closed before it is overwritten, or nothing would close
        // it later.
        close();
        m_registry = std::exchange(other.m_registry, nullptr);
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

RegistryKey::~RegistryKey()
{
    close();
}

void RegistryKey::close()
{
    // The pointer decides whether there is something to close; a handle of 0 is still passed on
    // while the registry is set.
    if (m_registry)
        m_registry->close_key_impl(m_handle);
    m_registry = nullptr;
    m_handle = 0;
}

namespace {

Error closed_key()
{
    return Error::from_string("registry key is closed", ErrorKind::InvalidArgument);
}

}

ErrorOr<std::optional<std::u16string>> RegistryKey::subkey_name(std::uint32_t index) const
{
    if (!m_registry)
        return closed_key();
    return m_registry->subkey_name_impl(m_handle, index);
}

ErrorOr<RegistryKey> RegistryKey::open_subkey(std::u16string_view name) const
{
    if (!m_registry)
        return closed_key();
    auto handle = TRY(m_registry->open_subkey_impl(m_handle, name));
    return m_registry->make_key(handle);
}

namespace {

// Calls `use` with the value name in UTF-16: value names are short ASCII words asked for many
// times per key, so those are widened on the stack.
template<class Use>
auto with_wide_name(std::string_view name, Use&& use) -> decltype(use(std::u16string_view {}))
{
    std::array<char16_t, 64> buffer;
    // An ASCII byte is exactly one UTF-16 unit, so a plain copy widens it. A name of 64 bytes
    // still fits; one of 65 takes the converting path below.
    if (name.size() <= buffer.size() && is_ascii(name)) {
        std::ranges::copy(name, buffer.begin());
        return use(std::u16string_view(buffer.data(), name.size()));
    }
    auto wide = to_utf16(name);
    if (wide.is_error())
        return Error::from_string("registry value name is not UTF-8", ErrorKind::InvalidArgument);
    return use(std::u16string_view(wide.value()));
}

}

ErrorOr<std::optional<RegistryValue>> RegistryKey::query_value(std::string_view name) const
{
    if (!m_registry)
        return closed_key();
    return with_wide_name(
        name, [&](std::u16string_view wide) { return m_registry->query_value_impl(m_handle, wide); });
}

ErrorOr<std::optional<RegistryValueView>> RegistryKey::peek_value(
    std::string_view name, std::vector<std::uint8_t>& scratch) const
{
    if (!m_registry)
        return closed_key();
    return with_wide_name(
        name, [&](std::u16string_view wide) { return m_registry->peek_value_impl(m_handle, wide, scratch); });
}

ErrorOr<std::optional<RegistryValueView>> Registry::peek_value_impl(
    Handle key, std::u16string_view name, std::vector<std::uint8_t>& scratch) const
{
    auto value = TRY(query_value_impl(key, name));
    if (!value)
        return std::optional<RegistryValueView> {};
    // The view must point into the caller's buffer, because `value` dies on return. A missing
    // value returns earlier and leaves `scratch` as it was.
    scratch = std::move(value->data);
    return std::optional<RegistryValueView> { RegistryValueView { value->type, scratch } };
}

ErrorOr<RegistryKey> Registry::open_key(Hive hive, std::string_view path) const
{
    auto wide = to_utf16(path);
    if (wide.is_error())
        return Error::from_string("registry key path is not UTF-8", ErrorKind::InvalidArgument);
    auto handle = TRY(open_key_impl(hive, wide.value()));
    return make_key(handle);
}

}
