#pragma once
// Opening the user's own files on Windows without following a link planted in their place.
#include <string>

namespace platform {

// CreateFileW on a UTF-8 path with the given access and disposition, never through a reparse
// point (a symbolic link or junction), refusing anything but a regular file and, with ownOnly,
// a file whose owner is not this process's user. Returns the handle, or INVALID_HANDLE_VALUE
// with the cause in error (and the system's code in GetLastError()).
void* openOwnedFile(const std::string& path, unsigned long access, unsigned long disposition, std::string& error,
                    bool ownOnly);

// Whether the object behind handle is owned by this process's user (or, for an elevated
// process, by the Administrators group, which Windows makes the owner of what it creates).
bool ownedByThisUser(void* handle);

} // namespace platform
