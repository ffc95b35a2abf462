// A named lock that marks a running copy ("Keldris") or the copy that owns the instrument ("QVX").
//
// It is an advisory lock (flock) on a file in a private per-user directory, so the operating
// system drops it when the process dies: a killed copy never blocks the next start.
#pragma once

#include <memory>
#include <string>

namespace rx350::platform {

class InstanceLock {
public:
    // Takes the lock `name`; null when another process holds it (`error` then empty) or when
    // the lock folder or file cannot be used safely (`error` says why, in plain words).
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& name,
                                                    std::string* error = nullptr);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The directory that holds the lock files: $RX350_LOCK_DIR, else $XDG_RUNTIME_DIR/rx350,
    // else /tmp/rx350-<uid>. Created with mode 0700 when missing.
    static std::string Directory();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Keeps the system from showing error boxes of its own for critical errors. Windows has such a
// process mode; on Linux there is nothing to switch, so this does nothing.
void SetQuietErrorMode();

}  // namespace rx350::platform
