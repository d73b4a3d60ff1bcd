#pragma once

#include <core/Error.h>
#include <platform/Registry.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace marl::platform {

struct RegFileContents;

// A read-only registry loaded from a regedit export (see RegFileParser.h for the format). It
// stands in for the machine's registry where there is none. Key and value names compare without
// regard to case; subkeys enumerate in the registry's order (upper-cased names, unit by unit).
// Open keys point into the loaded tree: do not move or destroy the registry while keys are open.
// The tree is never changed once loaded, so registries loaded from the same bytes share one.
class RegistryFile final : public Registry {
public:
    // An empty registry: every key is missing.
    RegistryFile();
    ~RegistryFile() override;
    RegistryFile(RegistryFile&&) noexcept;
    RegistryFile& operator=(RegistryFile&&) noexcept;

    static ErrorOr<RegistryFile> parse(std::string_view bytes);
    // A file that does not exist is an error of kind NotFound.
    static ErrorOr<RegistryFile> load(std::filesystem::path const& path);
    // The file named by MARL_REGISTRY. No variable (or an empty one) or no such file gives an
    // empty registry; a file that cannot be read or parsed is an error. The file is read on every
    // call, but parsed only when its bytes differ from the last call's: every scan reads it whole.
    static ErrorOr<RegistryFile> from_environment();

protected:
    ErrorOr<Handle> open_key_impl(Hive hive, std::u16string_view path) const override;
    ErrorOr<Handle> open_subkey_impl(Handle parent, std::u16string_view name) const override;
    ErrorOr<std::optional<std::u16string>> subkey_name_impl(Handle key, std::uint32_t index) const override;
    ErrorOr<std::optional<RegistryValue>> query_value_impl(
        Handle key, std::u16string_view name) const override;
    // A view into the loaded tree: no copy.
    ErrorOr<std::optional<RegistryValueView>> peek_value_impl(
        Handle key, std::u16string_view name, std::vector<std::uint8_t>& scratch) const override;
    void close_key_impl(Handle key) const override;

private:
    explicit RegistryFile(std::shared_ptr<RegFileContents const> contents);

    std::shared_ptr<RegFileContents const> m_contents;
};

inline constexpr std::string_view REGISTRY_FILE_VARIABLE = "MARL_REGISTRY";

}
