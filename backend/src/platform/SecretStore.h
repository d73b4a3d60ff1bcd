#pragma once

#include <core/Error.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marl::platform {

// One secret of the user's that the program keeps: `id` tells it apart from the others (and
// names its file), `label` is what the user's keyring shows for it.
struct SecretName {
    std::string_view id;
    std::string_view label;
};

// A secret longer than this is refused: no key the program keeps comes near it, and the file
// store reads no more than this back.
constexpr std::size_t MAX_SECRET_BYTES = 16 * 1024;

// The per-user secret store. On Windows a secret is a generic credential of the user's Credential
// Manager ("marl:{id}", kept on this computer), which takes no more than 2,560 bytes: a longer
// secret is refused there.
//
// On Linux a secret lives in the Secret Service when one answers on the session
// bus; else in a file that only the user can read ("secrets/{id}" under the roaming folder: the
// file 0600, the folder 0700). When the Secret Service answers and a file from a run without one
// is still there, the file is the newer copy (every call that reaches the service removes it), so
// it is moved into the service and removed. A Secret Service that answers but refuses (a locked
// keyring whose unlock prompt was dismissed, say) fails the call; the secret is then not written
// to a file instead.
//
// Every call blocks on D-Bus, on a prompt of the keyring or on the disk: run it on the blocking
// pool. No error message ever holds the secret.

// The stored secret, or none.
ErrorOr<std::optional<std::string>> read_secret(SecretName name);

// Stores `secret` in place of the stored one. Fails beyond MAX_SECRET_BYTES.
ErrorOr<void> write_secret(SecretName name, std::string_view secret);

// Removes the stored secret; none stored is no error.
ErrorOr<void> clear_secret(SecretName name);

// The file that holds the secret when no Secret Service answers, and the folder of those files.
// Windows keeps no secret files: both are errors of kind NotFound there.
ErrorOr<std::filesystem::path> secret_file_path(SecretName name);
ErrorOr<std::filesystem::path> secret_files_folder();

}
