/*
 * Implements the bus helpers shared by both sides. A descriptor is the magic "VHID" followed by
 * six little-endian 16-bit fields at offsets 4 to 14: version, vendor, product, input length,
 * output length and flags. The bus directory is created if missing and then checked with lstat for
 * type, owner and mode before anything in it is used.
 */
#include "instrument/hid_virtual_bus.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/le_bytes.h"

namespace rx350::platform::vhid {

void EncodeDescriptor(const Descriptor& d, uint8_t out[kDescriptorSize]) {
    std::memcpy(out, "VHID", 4);
    core::WriteU16LE(out + 4, kVersion);
    core::WriteU16LE(out + 6, d.vendorId);
    core::WriteU16LE(out + 8, d.productId);
    core::WriteU16LE(out + 10, d.inputLength);
    core::WriteU16LE(out + 12, d.outputLength);
    core::WriteU16LE(out + 14, d.flags);
}

bool DecodeDescriptor(const uint8_t* data, size_t size, Descriptor* out) {
    if (size != kDescriptorSize || std::memcmp(data, "VHID", 4) != 0) return false;
    if (core::ReadU16LE(data + 4) != kVersion) return false;
    out->vendorId = core::ReadU16LE(data + 6);
    out->productId = core::ReadU16LE(data + 8);
    out->inputLength = core::ReadU16LE(data + 10);
    out->outputLength = core::ReadU16LE(data + 12);
    out->flags = core::ReadU16LE(data + 14);
    return true;
}

std::string BusDirectory() {
    if (const char* dir = std::getenv("RX350_HID_DIR"); dir && *dir) return dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/rx350-hid";
    return "/tmp/rx350-hid-" + std::to_string(getuid());
}

bool PrepareBusDirectory(const std::string& dir, std::string* reason, BusRefusal* refusal) {
    const auto refuse = [&](BusRefusal kind, const std::string& why) {
        if (reason) *reason = why;
        if (refusal) *refusal = kind;
        return false;
    };
    // Reset first, so a successful check leaves None in `refusal`.
    if (refusal) *refusal = BusRefusal::None;
    // EEXIST is tolerated so that an existing directory still goes through the checks below.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse(BusRefusal::CannotCreate,
                      "cannot create " + dir + ": " + std::strerror(errno));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link that points to a directory is refused as
    // NotDirectory.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(BusRefusal::NotDirectory, dir + " is not a directory");
    if (st.st_uid != getuid())
        return refuse(BusRefusal::OtherOwner, dir + " belongs to another user");
    // Any group or other bit refuses: mode 0750 masks to 0050.
    if ((st.st_mode & 0077) != 0)
        return refuse(BusRefusal::OpenToOthers,
                      dir + " is open to other users (its mode must be 0700)");
    return true;
}

bool PeerHasUid(int fd, uid_t uid) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // A short credential answer counts as a foreign peer.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid;
}

bool IsDeviceFileName(const std::string& name) {
    // The size excludes the terminator, so n is 4: "a.hid" passes, while ".hid" and ".a.hid" fail.
    const size_t n = sizeof kSuffix - 1;
    return name.size() > n && name[0] != '.' && name.compare(name.size() - n, n, kSuffix) == 0;
}

}  // namespace rx350::platform::vhid
