// A hidraw test bed: umockdev's fake /sys, udev and /dev inside this process, and a USB hub
// that plugs every device of a virtual-bus folder (rx350-sim --dir PORTS) in as a hidraw node,
// so the program's real hidraw backend talks to the simulator's instrument.
//
// The process must run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0);
// child processes inherit the bed through the environment. What each node does follows the
// kernel's hidraw driver on top of usbhid:
//   * hidapi lists it with the instrument's USB strings (usb_device, usb_interface, hid and
//     hidraw in sysfs, uevents on plug and unplug);
//   * HIDIOCGRDESCSIZE / HIDIOCGRDESC give a report descriptor of the shape the far end
//     declares (input and output report lengths, no report ID), and refuse more than 4095 bytes;
//   * the far end's input reports are taken one per USB frame (1 ms) and queued per open node,
//     63 at most: a newer report is dropped, as the kernel drops it (Dropped() counts them);
//   * a write goes to the far end at once, or waits while the far end takes nothing, and fails
//     with ETIMEDOUT after 5 s (usbhid's time-out);
//   * unplug: poll reports ERR and HUP, reads hand out what was queued and then fail with EIO,
//     writes and ioctls fail with ENODEV.
// Known differences: poll is not intercepted by umockdev, so a node polls readable while any of
// its opens has a report queued (a reader beside an opener that never reads spins); reads never
// block (the program opens O_NONBLOCK).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rx350::testing {

class HidrawBed {
public:
    // How the devices plugged in from now on differ from the instrument (the write fields also
    // apply to the devices plugged in already).
    struct Quirks {
        bool reportIds = false;     // the descriptor gives every report ID 1
        int descriptorSize = 0;     // padded with filler items to this many bytes (max 4096)
        unsigned nodeMode = 0666;   // permissions of the node ...
        uid_t nodeOwner = 0;        // ... and its owner (0: this process's user)
        int writeDelayMs = 0;       // the device takes each output report only this late
        int writeTimeoutMs = 5000;  // a write fails with ETIMEDOUT after this (usbhid: 5 s)
        bool leaveNode = false;     // the unplug takes sysfs away but leaves the /dev node
    };

    // The bed of this process, made on first use. Null, with the reason, when the process does
    // not run under umockdev's preload library.
    static HidrawBed* Get(std::string* whyNot = nullptr);

    // The folder watched like a USB hub: a device that appears there is plugged in.
    const std::string& Ports() const;
    // Waits until the device with file name `portName` is plugged in; its node, or "" after
    // `timeoutMs`.
    std::string WaitForNode(const std::string& portName, int timeoutMs = 5000);
    // Waits until no device with file name `portName` is plugged in; false after `timeoutMs`.
    bool WaitUntilUnplugged(const std::string& portName, int timeoutMs = 5000);
    // The port file name of a node, "" when the node is unknown.
    std::string PortNameOf(const std::string& node);
    // The nodes plugged in now, in the order they were plugged.
    std::vector<std::string> Nodes();

    void SetQuirks(const Quirks& quirks);
    // Microseconds between two input reports of one device (1000, a USB full-speed frame; 0 as
    // fast as the bed can).
    void SetFramePeriodUs(int periodUs);
    // Input reports dropped so far because a node's queue was full.
    uint64_t Dropped();
    // Writes failed because the device took nothing until their time-out, since the start.
    uint64_t TimedOutWrites();
    // Waits until an open node of the device `portName` holds `count` input reports not yet
    // read; false after `timeoutMs`.
    bool WaitForQueued(const std::string& portName, size_t count, int timeoutMs = 5000);

    HidrawBed(const HidrawBed&) = delete;
    HidrawBed& operator=(const HidrawBed&) = delete;
    ~HidrawBed();

private:
    class Hub;
    HidrawBed();
    std::unique_ptr<Hub> hub_;
};

}  // namespace rx350::testing
