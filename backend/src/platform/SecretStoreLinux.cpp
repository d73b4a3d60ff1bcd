#include <platform/SecretStore.h>
#include <platform/SecretStoreBackend.h>

#include <platform/Files.h>
#include <platform/KnownFolders.h>
#include <platform/OsError.h>

#include <libsecret/secret.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace marl::platform {

namespace {

constexpr std::string_view SECRETS_FOLDER = "secrets";

// The attributes the program's items carry besides libsecret's own "xdg:schema".
constexpr char const* ID_ATTRIBUTE = "id";

SecretSchema make_schema()
{
    SecretSchema schema {};
    schema.name = "marl.Secret";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = { ID_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING };
    return schema;
}

SecretSchema const* schema()
{
    static SecretSchema const schema = make_schema();
    return &schema;
}

// The calls of the read, write and clear steps must not interleave: a read that moves a file
// into the service while a write runs would put the older key over the newer one.
std::mutex& store_mutex()
{
    static std::mutex mutex;
    return mutex;
}

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// What one call of the Secret Service came to: none when no Secret Service answers (the file then
// stands in for it), else its answer or its refusal.
template<class T> using ServiceAnswer = std::optional<ErrorOr<T>>;

// Whether the desktop session runs a bus: its address in the environment, or the per-user bus
// socket. Without either, D-Bus would start a bus of its own through X11 autolaunch, and it and
// the keyring daemon it starts would outlive the program; the file store serves then.
bool session_bus_running()
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    char const* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat status { };
    auto socket = std::filesystem::path(runtime) / "bus";
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The session bus, or none when there is none to reach. libsecret shares this one connection.
std::unique_ptr<GDBusConnection, ObjectUnref> session_bus()
{
    if (!session_bus_running())
        return nullptr;
    GError* error = nullptr;
    auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return nullptr;
    }
    // The shared connection would end the whole program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return std::unique_ptr<GDBusConnection, ObjectUnref>(bus);
}

// Whether a failed call means that nobody serves the Secret Service on this bus, nor can be
// started for it, as opposed to a service that answered and refused.
bool means_no_service(GError const& error)
{
    if (error.domain != G_DBUS_ERROR)
        return false;
    switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// The service's own text, with the D-Bus error name libsecret may put in front of it taken off.
std::string service_error_text(GError* error)
{
    if (g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    return error->message;
}

ServiceAnswer<std::optional<std::string>> service_lookup(SecretName name)
{
    auto bus = session_bus();
    if (!bus)
        return std::nullopt;
    std::string id(name.id);
    GError* raw_error = nullptr;
    gchar* found
        = secret_password_lookup_sync(schema(), nullptr, &raw_error, ID_ATTRIBUTE, id.c_str(), nullptr);
    GErrorPtr error(raw_error);
    if (error) {
        if (means_no_service(*error))
            return std::nullopt;
        return ErrorOr<std::optional<std::string>>(
            Error::formatted(ErrorKind::Io, "could not read \"{}\" from the Secret Service: {}", name.label,
                service_error_text(error.get())));
    }
    if (!found)
        return ErrorOr<std::optional<std::string>>(std::optional<std::string>());
    std::string secret(found);
    // libsecret's own free wipes the copy it handed out.
    secret_password_free(found);
    return ErrorOr<std::optional<std::string>>(std::optional<std::string>(std::move(secret)));
}

ServiceAnswer<void> service_store(SecretName name, std::string_view secret)
{
    auto bus = session_bus();
    if (!bus)
        return std::nullopt;
    std::string id(name.id);
    std::string label(name.label);
    std::string password(secret);
    GError* raw_error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
        &raw_error, ID_ATTRIBUTE, id.c_str(), nullptr);
    GErrorPtr error(raw_error);
    if (!error)
        return ErrorOr<void>();
    if (means_no_service(*error))
        return std::nullopt;
    return ErrorOr<void>(Error::formatted(ErrorKind::Io, "could not store \"{}\" in the Secret Service: {}",
        name.label, service_error_text(error.get())));
}

ServiceAnswer<void> service_clear(SecretName name)
{
    auto bus = session_bus();
    if (!bus)
        return std::nullopt;
    std::string id(name.id);
    GError* raw_error = nullptr;
    // False with no error only says that nothing was stored.
    secret_password_clear_sync(schema(), nullptr, &raw_error, ID_ATTRIBUTE, id.c_str(), nullptr);
    GErrorPtr error(raw_error);
    if (!error)
        return ErrorOr<void>();
    if (means_no_service(*error))
        return std::nullopt;
    return ErrorOr<void>(Error::formatted(ErrorKind::Io,
        "could not remove \"{}\" from the Secret Service: {}", name.label, service_error_text(error.get())));
}

// The file store. An empty file records a secret cleared while no Secret Service answered, so
// that the copy the service may still hold is removed once it answers again.
enum class FileState { Absent, Cleared, Holds };

struct FileSecret {
    FileState state { FileState::Absent };
    std::string secret;
};

ErrorOr<FileSecret> read_secret_file(std::filesystem::path const& path)
{
    auto bytes = read_file(path, MAX_SECRET_BYTES);
    if (bytes.is_error()) {
        if (bytes.error().kind == ErrorKind::NotFound)
            return FileSecret {};
        return Error::formatted(ErrorKind::Io, "could not read {}: {}", path.string(), bytes.error().message);
    }
    if (bytes->empty())
        return FileSecret { FileState::Cleared, {} };
    return FileSecret { FileState::Holds, bytes.release_value() };
}

// The secrets folder as the user's own, 0700, made when missing. A symbolic link or a folder of
// another user's is refused: the secret would land where someone else chose.
ErrorOr<void> prepare_secrets_folder(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return Error::formatted(
            ErrorKind::Io, "could not create {}: {}", folder.parent_path().string(), os_error_text(error));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::formatted(
            ErrorKind::Io, "could not create {}: {}", folder.string(), os_error_text(errno));
    struct stat status { };
    if (::lstat(folder.c_str(), &status) != 0)
        return Error::formatted(
            ErrorKind::Io, "could not read {}: {}", folder.string(), os_error_text(errno));
    if (!S_ISDIR(status.st_mode))
        return Error::formatted(ErrorKind::Io, "{} is not a folder", folder.string());
    if (status.st_uid != ::geteuid())
        return Error::formatted(ErrorKind::Io, "{} belongs to another user", folder.string());
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return Error::formatted(
            ErrorKind::Io, "could not make {} private: {}", folder.string(), os_error_text(errno));
    return {};
}

ErrorOr<void> write_secret_file(std::filesystem::path const& path, std::string_view bytes)
{
    TRY(prepare_secrets_folder(path.parent_path()));
    auto written = replace_file(path, bytes, FileAccess::OwnerOnly);
    if (written.is_error())
        return Error::formatted(
            ErrorKind::Io, "could not write {}: {}", path.string(), written.error().message);
    return {};
}

ErrorOr<void> remove_secret_file(std::filesystem::path const& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error)
        return Error::formatted(
            ErrorKind::Io, "could not remove {}: {}", path.string(), os_error_text(error));
    return {};
}

}

ErrorOr<std::filesystem::path> secret_files_folder()
{
    return TRY(roaming_folder()) / SECRETS_FOLDER;
}

ErrorOr<std::filesystem::path> secret_file_path(SecretName name)
{
    return TRY(secret_files_folder()) / name.id;
}

ErrorOr<std::optional<std::string>> read_secret(SecretName name)
{
    std::lock_guard guard(store_mutex());
    auto path = TRY(secret_file_path(name));
    auto in_file = TRY(read_secret_file(path));

    switch (in_file.state) {
    case FileState::Absent: {
        auto found = service_lookup(name);
        if (!found)
            return std::optional<std::string>();
        return std::move(*found);
    }
    case FileState::Cleared: {
        // The secret was cleared while no Secret Service answered; the service may still hold an
        // older copy. When that copy cannot be removed now, the next read tries again.
        auto cleared = service_clear(name);
        if (cleared && !cleared->is_error())
            (void)remove_secret_file(path);
        return std::optional<std::string>();
    }
    case FileState::Holds: {
        // Written by a run without a Secret Service, so newer than what the service holds. The
        // file goes only once the service has the secret; until then the next read tries again.
        auto moved = service_store(name, in_file.secret);
        if (moved && !moved->is_error())
            (void)remove_secret_file(path);
        return std::optional<std::string>(std::move(in_file.secret));
    }
    }
    return std::optional<std::string>();
}

std::size_t secret_store::max_bytes()
{
    return MAX_SECRET_BYTES;
}

ErrorOr<void> secret_store::store(SecretName name, std::string_view secret)
{
    std::lock_guard guard(store_mutex());
    auto path = TRY(secret_file_path(name));
    auto stored = service_store(name, secret);
    if (!stored)
        return write_secret_file(path, secret);
    if (stored->is_error())
        return stored->release_error();
    // A file left behind would later be taken for the newer copy.
    return remove_secret_file(path);
}

ErrorOr<void> clear_secret(SecretName name)
{
    std::lock_guard guard(store_mutex());
    auto path = TRY(secret_file_path(name));
    auto cleared = service_clear(name);
    if (!cleared) {
        // The empty file marks the secret as cleared, for the copy that a Secret Service reached
        // in an earlier run may still hold.
        return write_secret_file(path, {});
    }
    TRY(remove_secret_file(path));
    if (cleared->is_error())
        return cleared->release_error();
    return {};
}

}
