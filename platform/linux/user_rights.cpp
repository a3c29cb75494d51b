/*
 * Tells by the effective user id whether the process acts as root.
 */
#include "platform/user_rights.h"

#include <unistd.h>

namespace platform {

bool runsWithAdministratorRights()
{
    return ::geteuid() == 0;
}

} // namespace platform
