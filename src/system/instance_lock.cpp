/*
 * Holds a named per-user lock as an exclusive non-blocking flock on a file in a lock directory
 * chosen from the environment and checked to be private to this user; closing the descriptor in
 * the destructor releases it.
 */
#include "system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rx350::platform {

std::string InstanceLock::Directory() {
    if (const char* dir = std::getenv("RX350_LOCK_DIR"); dir && *dir) return dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/rx350";
    return "/tmp/rx350-" + std::to_string(getuid());
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name,
                                                       std::string* error) {
    const std::string dir = Directory();
    // EEXIST passes because the directory may already exist; its owner and mode are checked next.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + dir + ": " + std::strerror(errno);
        return nullptr;
    }
    // The directory must be ours and private, or another user could hold our locks for us.
    struct stat st {};
    const char* problem = nullptr;
    // lstat does not follow links, so a symbolic link here fails the directory test.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        problem = " is not a directory";
    else if (st.st_uid != getuid())
        problem = " belongs to another user";
    else if ((st.st_mode & 0077) != 0)
        problem = " is open to other users (its mode must be 0700)";
    if (problem) {
        if (error) *error = dir + problem;
        return nullptr;
    }
    const std::string path = dir + "/" + name + ".lock";
    // O_NOFOLLOW refuses a link as the lock file; O_CLOEXEC keeps child processes from inheriting,
    // and so holding, the lock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // LOCK_NB fails at once instead of waiting for the holder.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        if (error) error->clear();  // held by another process: not an error
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    close(fd_);
}

void SetQuietErrorMode() {}

}  // namespace rx350::platform
