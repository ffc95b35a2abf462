// The virtual HID bus: a private directory of SOCK_SEQPACKET sockets named *.hid, one per
// attached virtual device. This file holds what both sides of the bus share (the program's
// backend and the virtual instrument): where the bus lives, the directory check, the peer check
// and the 16-byte device descriptor. Plain POSIX, no Qt.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rx350::platform::vhid {

constexpr size_t kDescriptorSize = 16;
constexpr uint16_t kVersion = 1;
constexpr const char kSuffix[] = ".hid";

struct Descriptor {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t inputLength = 0;   // report ID byte included
    uint16_t outputLength = 0;  // report ID byte included
    uint16_t flags = 0;
};

void EncodeDescriptor(const Descriptor& descriptor, uint8_t out[kDescriptorSize]);
// False for a packet of another size, magic or version.
bool DecodeDescriptor(const uint8_t* data, size_t size, Descriptor* out);

// $RX350_HID_DIR, else $XDG_RUNTIME_DIR/rx350-hid, else /tmp/rx350-hid-<uid>.
std::string BusDirectory();

// Why a bus directory is refused.
enum class BusRefusal {
    None,          // usable
    CannotCreate,  // missing, and it could not be made
    NotDirectory,  // something else has its name
    OtherOwner,    // it belongs to another user
    OpenToOthers,  // its mode lets group or others in
};

// Creates `dir` with mode 0700 when it is missing. False, with the reason in plain words (and
// its kind in `refusal`, when given), when the directory is not ours or lets group or others
// in: then nothing may be taken from it.
bool PrepareBusDirectory(const std::string& dir, std::string* reason,
                         BusRefusal* refusal = nullptr);

// True when the process at the other end of the connected socket `fd` runs as `uid`.
bool PeerHasUid(int fd, uid_t uid);

// True for a file name that names a device on the bus (ends in ".hid", not hidden).
bool IsDeviceFileName(const std::string& name);

}  // namespace rx350::platform::vhid
