#pragma once
// Whether this process has the rights that taking a drive's volume away from the system needs:
// root on Linux, an elevated administrator on Windows (locking a volume is refused to others).

namespace platform {

bool runsWithAdministratorRights();

} // namespace platform
