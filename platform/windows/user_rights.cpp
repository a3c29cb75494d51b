#include "platform/user_rights.h"

#include <windows.h>

namespace platform {

bool runsWithAdministratorRights()
{
    // An administrator without elevation runs with a filtered token that is no member of the
    // Administrators group.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &admins))
        return false;
    BOOL member = FALSE;
    const bool elevated = ::CheckTokenMembership(nullptr, admins, &member) && member;
    ::FreeSid(admins);
    return elevated;
}

} // namespace platform
