#pragma once

#include <core/Error.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marl::platform {

// The two roots the program reads. The 32-bit view has no root of its own: it is the
// "WOW6432Node" path below SOFTWARE, opened like any other key.
enum class Hive {
    LocalMachine,
    CurrentUser,
};

// Value types, numbered as the registry stores them. A value may carry a number outside this
// list; the enum holds it unchanged.
enum class ValueType : std::uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiString = 7,
    ResourceList = 8,
    FullResourceDescriptor = 9,
    ResourceRequirementsList = 10,
    Qword = 11,
};

// A value as stored: its type and its bytes, undecoded. Text values hold UTF-16LE bytes,
// usually with a terminating NUL; reading them as text is the caller's business.
struct RegistryValue {
    ValueType type { ValueType::None };
    std::vector<std::uint8_t> data;

    bool operator==(RegistryValue const&) const = default;
};

// A value's type and bytes without a copy of its own: valid while its key is open and, where the
// registry had to read the value out, while the scratch buffer it was read into is left alone.
struct RegistryValueView {
    ValueType type { ValueType::None };
    std::span<std::uint8_t const> data;
};

class Registry;

// An open key, closed when it goes out of scope. It refers to its registry, which must outlive it.
// Reading is read-only and thread-safe: several scans may hold keys of one registry at once.
class RegistryKey {
public:
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(RegistryKey const&) = delete;
    RegistryKey& operator=(RegistryKey const&) = delete;
    ~RegistryKey();

    // The name of the subkey at `index` (from 0), or none once `index` is past the last one.
    // Names come as the registry keeps them: UTF-16, not necessarily well formed.
    ErrorOr<std::optional<std::u16string>> subkey_name(std::uint32_t index) const;
    // Opens a direct subkey by the name `subkey_name` gave; names compare without regard to case.
    ErrorOr<RegistryKey> open_subkey(std::u16string_view name) const;
    // The value called `name` (UTF-8; empty for the key's default value), or none when the key
    // has no such value. Most values a scan asks for are missing, so that is no error.
    ErrorOr<std::optional<RegistryValue>> query_value(std::string_view name) const;
    // As query_value, without copying the value where the registry can lend its bytes (a loaded
    // file); elsewhere the bytes are read into `scratch`. A scan asks for several values of
    // thousands of keys and keeps only a few of them.
    ErrorOr<std::optional<RegistryValueView>> peek_value(
        std::string_view name, std::vector<std::uint8_t>& scratch) const;

    void close();

private:
    friend class Registry;
    RegistryKey(Registry const& registry, std::uintptr_t handle);

    Registry const* m_registry { nullptr };
    std::uintptr_t m_handle { 0 };
};

// A read-only registry. Callers use the non-virtual functions here and on RegistryKey; each
// platform fills in the *_impl functions with its own handles.
class Registry {
public:
    virtual ~Registry() = default;

    // Opens `path` (UTF-8, components separated by backslashes) below `hive`.
    // A key that does not exist is an error of kind NotFound.
    ErrorOr<RegistryKey> open_key(Hive hive, std::string_view path) const;

protected:
    friend class RegistryKey;
    using Handle = std::uintptr_t;

    virtual ErrorOr<Handle> open_key_impl(Hive hive, std::u16string_view path) const = 0;
    virtual ErrorOr<Handle> open_subkey_impl(Handle parent, std::u16string_view name) const = 0;
    virtual ErrorOr<std::optional<std::u16string>> subkey_name_impl(
        Handle key, std::uint32_t index) const = 0;
    virtual ErrorOr<std::optional<RegistryValue>> query_value_impl(
        Handle key, std::u16string_view name) const = 0;
    // By default the value is queried and its bytes moved into `scratch`.
    virtual ErrorOr<std::optional<RegistryValueView>> peek_value_impl(
        Handle key, std::u16string_view name, std::vector<std::uint8_t>& scratch) const;
    virtual void close_key_impl(Handle key) const = 0;

    RegistryKey make_key(Handle handle) const { return RegistryKey(*this, handle); }
};

// The registry of this machine. On Linux it is the stand-in file named by MARL_REGISTRY (see
// RegistryFile.h): no variable or no file gives an empty registry, a malformed file an error.
ErrorOr<std::unique_ptr<Registry>> system_registry();

}
