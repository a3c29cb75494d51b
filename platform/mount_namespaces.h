#pragma once
// Mounts of a card in other mount namespaces: a container, a sandboxed program or a service
// given a view of the mounts of its own can hold a copy of a card's mount. Unmounting the card
// here does not reach such a copy unless it receives this namespace's unmounts (mount
// propagation): its file system stays alive, the card's device stays claimed by it, and a FUSE
// driver goes on serving it.
#include "platform/mountinfo.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct OtherNamespaceMount {
    pid_t pid = 0;            // a process of that namespace (the lowest id seen)
    std::string program;      // its name as the system tells it ("sleep", "containerd-shim")
    std::string mountPoint;   // where the card is mounted there
};

// A mount of the card, with the propagation of the mount it is mounted on: mounts and unmounts
// propagate from that parent's peer group to its peers and slaves.
struct CardMount {
    long id = 0;
    long parentShared = 0;   // the parent's peer group ("shared:N"), 0 when none
    long parentMaster = 0;   // the peer group the parent is a slave of ("master:N"), 0 when none
    std::string mountPoint;
};

// Among mounts of one card seen from several namespaces (`here` from this one, `there` from
// others), those of `there` that an unmount of every mount in `here` does not take away: not
// one of `here`'s, and not on a parent in a peer group the unmount propagates to (a peer of a
// parent here, or a slave of one, however many steps away).
std::vector<CardMount> mountsAnUnmountLeaves(const std::vector<CardMount>& here, const std::vector<CardMount>& there);

// The mounts of the block device `device` in other mount namespaces that unmounting it here
// leaves, one per mount. procDir overrides /proc (for tests).
std::vector<OtherNamespaceMount> mountsLeftElsewhere(dev_t device, const std::string& procDir = "/proc");

} // namespace platform
