#pragma once
// Whether root may run a program file: only when no other user could have put it there or
// changed it.
#include <string>

namespace platform {

// The program file at path when it is safe for root to run: an absolute path whose folders and
// links all belong to root and that no other user can change (writable by the owner, or by the
// group only when that is root's), to a regular executable file owned by root and writable by
// nobody else. resolved receives the path with its links resolved (each link is judged before it
// is followed). False with the reason otherwise.
bool trustedProgram(const std::string& path, std::string& resolved, std::string& why);

} // namespace platform
