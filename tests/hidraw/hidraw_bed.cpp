/*
 * Emulates hot-pluggable USB hidraw nodes for tests: far-end devices listen as seqpacket sockets
 * in a temporary ports folder, and a hub thread connects to each one, reads its descriptor and
 * registers a matching USB/HID/hidraw tree in a umockdev testbed. Each node is a pty symlink whose
 * ioctl, read and write calls umockdev hands to the Hub callbacks. Input packets from the socket
 * are queued once per open of the node. Writes wait until the far end has read them. All Hub state
 * sits behind one mutex, shared by the hub thread, umockdev's callbacks and the public HidrawBed
 * calls, which are condition-variable waits and queries on the list of devices.
 */
#include "hidraw/hidraw_bed.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "instrument/hid_virtual_bus.h"

namespace rx350::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel's queue of one open hidraw node has 64 slots; one always stays free.
constexpr size_t kQueuedReportsMax = 63;
// The kernel's largest report descriptor, and the most HIDIOCGRDESC hands out.
constexpr int kDescriptorMax = HID_MAX_DESCRIPTOR_SIZE;
// Larger sizes asked of HIDIOCGRDESC are refused with EINVAL in OnIoctl.
constexpr uint32_t kDescriptorRequestMax = HID_MAX_DESCRIPTOR_SIZE - 1;
// Frames a late host thread makes up for at once.
constexpr uint64_t kCatchUpFrames = 8;
// Written as the major half of the "dev" attribute of each hidraw entry in Plug.
constexpr int kHidrawMajor = 243;

// A vendor-defined collection with one input and one output report of the given body lengths,
// the shape of the instrument's descriptor.
std::vector<uint8_t> MakeDescriptor(int inputBody, int outputBody, bool reportIds, int size) {
    // The fixed head is 14 bytes, plus 2 with report IDs, plus 7 per report. For example, with
    // IDs, both bodies present and size 300, the head is 30 bytes, one 258-byte chunk brings it to
    // 288, single bytes fill it to 299 and the closing byte makes 300. If size is smaller than the
    // head, no filler is added and the result is longer than asked.
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                              0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    if (reportIds) d.insert(d.end(), {0x85, 0x01});
    auto report = [&](int count, uint8_t main) {
        d.insert(d.end(), {0x96, static_cast<uint8_t>(count & 0xFF),
                           static_cast<uint8_t>((count >> 8) & 0xFF), 0x09, 0x01, main, 0x02});
    };
    if (inputBody > 0) report(inputBody, 0x81);
    if (outputBody > 0) report(outputBody, 0x91);
    // Filler up to the size asked for: long items (ignored by every parser), then usages.
    const size_t target = static_cast<size_t>(std::clamp(size, 0, kDescriptorMax));
    // Room is kept for the closing byte. A chunk is added only if all 258 of its bytes still fit
    // under the target.
    while (d.size() + 1 + 3 + 255 <= target) {
        d.insert(d.end(), {0xFE, 0xFF, 0xF0});
        d.insert(d.end(), 255, 0x00);
    }
    while (d.size() + 1 < target) d.push_back(0x08);
    d.push_back(0xC0);
    return d;
}

// Two uppercase digits per byte, with no separator: {0x0A, 0xFF} gives "0AFF". The 3-byte buffer
// holds two digits and snprintf's terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

}  // namespace

// Owns the testbed, the ports folder and every emulated device. Its thread (Run) moves packets and
// retries writes, while umockdev calls the static callbacks from its own threads. Both sides take
// the mutex.
class HidrawBed::Hub {
public:
    // Reports waiting for one open of a node, oldest first, capped at kQueuedReportsMax.
    struct Client {
        std::deque<std::vector<uint8_t>> queue;
    };
    // A write() on the node that has not returned yet. The client is referenced until it is
    // completed.
    struct PendingWrite {
        UMockdevIoctlClient* client;
        std::vector<uint8_t> data;
        Clock::time_point notBefore;  // the device NAKs it until then
        Clock::time_point deadline;
        bool sent = false;  // handed to the far end, which has not read it yet
    };
    // A device counts as attached only while plugged && !gone. A Device is never removed or
    // reused; a port that returns gets a new Device, with a new number.
    struct Device {
        Hub* hub = nullptr;
        std::string port;  // file name in the ports folder
        int socket = -1;   // connection to the far end
        platform::vhid::Descriptor far{};
        Quirks quirks;
        std::vector<uint8_t> reportDescriptor;
        // Taken from nextNumber_, which only grows, so node names are never handed out twice.
        int number = 0;
        std::string node;
        std::vector<std::string> sysPaths;  // usb_device, usb_interface, hid, hidraw
        // Master end of the pty behind the node. One byte written here makes the node readable for
        // poll.
        int master = -1;
        int slave = -1;  // the bed's own end of the node, to take the byte back without a client
        bool plugged = false;
        bool gone = false;
        // Whether that single byte is in the pty now. At most one is ever written.
        bool bytePresent = false;
        // Keyed by the client pointer. Each key holds a reference taken in StateOf and dropped in
        // Forget.
        std::map<UMockdevIoctlClient*, Client> clients;
        // Handled in order: only the front one is sent or completed, and later ones wait behind
        // it.
        std::deque<PendingWrite> pending;
        UMockdevIoctlBase* handler = nullptr;
    };

    Hub() = default;
    ~Hub();
    bool Start(std::string* whyNot);

    // Guards every member here and every Device. The callbacks and the public methods lock it
    // before touching either.
    std::mutex mutex;
    // Notified by Plug and Unplug, for WaitForNode and WaitUntilUnplugged.
    std::condition_variable changed;
    std::string ports;
    std::vector<std::unique_ptr<Device>> devices;  // never freed before the hub: handlers hold them
    Quirks quirks;
    // Zero or less selects fast mode in Run: packets are taken as soon as the socket is readable,
    // not per timer tick.
    int framePeriodUs = 1000;
    uint64_t dropped = 0;
    uint64_t timedOutWrites = 0;

    // Adds to the eventfd counter so that Run's poll returns at once. Run reads the counter back,
    // which resets it.
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }

private:
    void Run();
    void ScanPorts();
    void Connect(const std::string& name);
    void Plug(Device& device);
    void Unplug(Device& device);
    void TakeInput(Device& device, uint64_t frames);
    void Deliver(Device& device, const uint8_t* packet, size_t size);
    void KeepReadable(Device& device);
    void RetryWrites(Device& device);
    void ArmTimer();

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);
    static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);
    Client& StateOf(Device& device, UMockdevIoctlClient* client);
    void Forget(Device& device, UMockdevIoctlClient* client);
    static void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);
    static void OnClosed(GObject* client, GParamSpec*, gpointer data);

    UMockdevTestbed* testbed_ = nullptr;
    std::string root_;
    int wakeFd_ = -1;
    int inotifyFd_ = -1;
    int timerFd_ = -1;
    // -1 matches no period, so the first ArmTimer call always programs the timer.
    int armedPeriodUs_ = -1;
    int nextNumber_ = 0;
    bool stop_ = false;
    // Set when a port could not be connected or a device went away. It shortens Run's poll to 10
    // ms so ScanPorts looks again.
    bool retryPorts_ = false;
    std::thread thread_;
};

// Refuses to start unless LD_PRELOAD names umockdev's preload library, because the testbed can
// only redirect /dev and /sys through it. The thread starts last, once all three descriptors and
// the folder watch exist. On failure the caller deletes the hub, and the destructor closes
// whatever was opened and removes the ports folder if it was made.
bool HidrawBed::Hub::Start(std::string* whyNot) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        *whyNot =
            "the process does not run under umockdev's preload library "
            "(LD_PRELOAD=libumockdev-preload.so.0, or scripts/umockdev-run.sh)";
        return false;
    }
    testbed_ = umockdev_testbed_new();
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
    // /dev of the bed must exist before the program watches it, or the watch sees the real one.
    mkdir((root_ + "/dev").c_str(), 0755);
    char folder[] = "/tmp/rx350-ports-XXXXXX";
    if (!mkdtemp(folder)) {
        *whyNot = std::string("no ports folder: ") + std::strerror(errno);
        return false;
    }
    ports = folder;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (wakeFd_ < 0 || inotifyFd_ < 0 || timerFd_ < 0 ||
        inotify_add_watch(inotifyFd_, ports.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        *whyNot = std::string("the ports folder cannot be watched: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The thread is stopped first, so Unplug below cannot race with Run. Unplug fails each pending
// write with ENODEV and removes the sysfs entries before the testbed is released.
HidrawBed::Hub::~Hub() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop_ = true;
        }
        Wake();
        thread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& device : devices)
            if (device->plugged && !device->gone) Unplug(*device);
    }
    for (int fd : {wakeFd_, inotifyFd_, timerFd_})
        if (fd >= 0) close(fd);
    if (!ports.empty()) {
        if (DIR* dir = opendir(ports.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.') unlink((ports + "/" + entry->d_name).c_str());
            closedir(dir);
        }
        rmdir(ports.c_str());
    }
    if (testbed_) g_object_unref(testbed_);
}

// Reprograms the timer only when the period changes. A zero itimerspec disarms it. For example,
// 1000 µs gives a 1,000,000 ns interval, with the first expiry 1 ms later.
void HidrawBed::Hub::ArmTimer() {
    const int period = framePeriodUs > 0 ? framePeriodUs : 0;
    if (period == armedPeriodUs_) return;
    armedPeriodUs_ = period;
    itimerspec timerPeriod{};
    if (period > 0) {
        timerPeriod.it_interval.tv_nsec = period * 1000L;
        timerPeriod.it_value.tv_nsec = period * 1000L;
    }
    timerfd_settime(timerFd_, 0, &timerPeriod, nullptr);
}

// The mutex is held throughout except during poll. The device list is captured before unlocking.
// Devices are held by unique_ptr and never freed, so the polled pointers stay valid even when
// ScanPorts adds devices in the same pass. That is also why socket results are read through polled
// rather than through devices.
void HidrawBed::Hub::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    ScanPorts();
    while (!stop_) {
        ArmTimer();
        // Fast mode wakes on socket readability and takes up to 256 packets per device per pass.
        // Timed mode takes one packet per elapsed tick.
        const bool fast = framePeriodUs <= 0;
        std::vector<pollfd> fds = {
            {wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}, {timerFd_, POLLIN, 0}};
        std::vector<Device*> polled;
        bool writesWait = false;
        for (auto& device : devices) {
            if (!device->plugged || device->gone) continue;
            writesWait = writesWait || !device->pending.empty();
            // POLLOUT is asked for only so that poll returns while a write waits. Completion
            // itself is judged by RetryWrites.
            short events = fast ? POLLIN : 0;
            if (!device->pending.empty()) events |= POLLOUT;
            fds.push_back({device->socket, events, 0});
            polled.push_back(device.get());
        }
        lock.unlock();
        // 1 ms while any write waits, so notBefore, the far end's read and deadlines are noticed
        // promptly. Otherwise 10 ms while a port needs another look, else 100 ms.
        poll(fds.data(), fds.size(), writesWait ? 1 : retryPorts_ ? 10 : 100);
        lock.lock();
        uint64_t count = 0;
        if (fds[0].revents & POLLIN) [[maybe_unused]]
            auto n = read(wakeFd_, &count, sizeof count);
        if (fds[1].revents & POLLIN) {
            char buffer[4096];
            // The events themselves are not used; the queue is emptied so it stops being readable,
            // and the folder is rescanned in full.
            while (read(inotifyFd_, buffer, sizeof buffer) > 0) {
            }
            ScanPorts();
        } else if (retryPorts_) {
            ScanPorts();
        }
        uint64_t frames = 0;
        // A timerfd read yields the number of expirations since the last read. A failed read
        // counts as no tick.
        if ((fds[2].revents & POLLIN) && read(timerFd_, &frames, sizeof frames) != sizeof frames)
            frames = 0;
        // A late pass takes at most 8 packets per device. For example, 20 ticks missed at 1 ms are
        // cut to 8, and the rest are lost rather than delivered in a burst.
        frames = std::min(frames, kCatchUpFrames);
        for (size_t i = 0; i < polled.size(); ++i) {
            Device& device = *polled[i];
            if (device.gone) continue;
            RetryWrites(device);
            const short revents = fds[3 + i].revents;
            if (fast && (revents & (POLLIN | POLLHUP | POLLERR)))
                TakeInput(device, 256);
            else if (frames > 0)
                TakeInput(device, frames);
        }
    }
}

// Every name that passes IsDeviceFileName and has no attached device is connected. That includes
// ports whose earlier device went away. The retry flag is cleared first, so it stays set only if
// some Connect fails this time.
void HidrawBed::Hub::ScanPorts() {
    retryPorts_ = false;
    std::vector<std::string> names;
    if (DIR* dir = opendir(ports.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (platform::vhid::IsDeviceFileName(entry->d_name)) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // Sorted so that devices found in one scan get node numbers in name order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const bool attached = std::any_of(devices.begin(), devices.end(), [&](const auto& d) {
            return d->port == name && d->plugged && !d->gone;
        });
        if (!attached) Connect(name);
    }
}

// A port that is not listening is retried through retryPorts_. A port that answers with a bad
// descriptor is closed and looked at again only when the folder changes or another retry is due.
void HidrawBed::Hub::Connect(const std::string& name) {
    const std::string path = ports + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminator must fit in sun_path.
    if (path.size() >= sizeof address.sun_path) return;
    std::strcpy(address.sun_path, path.c_str());
    // Seqpacket keeps message boundaries, so each recv below returns exactly one packet from the
    // far end.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Not listening yet (or left behind by a device that ended): looked at again soon.
        close(fd);
        retryPorts_ = true;
        return;
    }
    pollfd in{fd, POLLIN, 0};
    uint8_t packet[64];
    platform::vhid::Descriptor far{};
    // The first packet, within one second, must be the encoded descriptor of exactly
    // kDescriptorSize bytes. Input length must be 2 to 4096 and output length at least 1.
    if (poll(&in, 1, 1000) <= 0 ||
        recv(fd, packet, sizeof packet, MSG_DONTWAIT) !=
            static_cast<ssize_t>(platform::vhid::kDescriptorSize) ||
        !platform::vhid::DecodeDescriptor(packet, platform::vhid::kDescriptorSize, &far) ||
        far.inputLength < 2 || far.outputLength < 1 || far.inputLength > 4096) {
        std::fprintf(stderr, "hidraw bed: %s is no usable device; not plugged in\n", name.c_str());
        close(fd);
        return;
    }
    auto device = std::make_unique<Device>();
    device->hub = this;
    device->port = name;
    device->socket = fd;
    device->far = far;
    device->quirks = quirks;
    // One byte of each packet is kept for the report ID. An input length of 65 gives a 64-byte
    // input body.
    device->reportDescriptor = MakeDescriptor(far.inputLength - 1, far.outputLength - 1,
                                              quirks.reportIds, quirks.descriptorSize);
    devices.push_back(std::move(device));
    Plug(*devices.back());
}

// Number n yields /dev/hidrawN and a USB path ending in 1-(n+1). For example, n = 0 with IDs
// 0x1234:0x5678 gives HID name "0003:1234:5678.0001", serial RX100000 and DEVNUM 2. If adding the
// entries or attaching the handler fails, the device stays unplugged in the list.
void HidrawBed::Hub::Plug(Device& device) {
    device.number = nextNumber_++;
    const int n = device.number;
    char ids[64];
    std::snprintf(ids, sizeof ids, "%04X:%04X", device.far.vendorId, device.far.productId);
    char hidName[96];
    std::snprintf(hidName, sizeof hidName, "0003:%s.%04X", ids, n + 1);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(n + 1);
    const std::string iface = usb + "/1-" + std::to_string(n + 1) + ":1.0";
    const std::string hid = iface + "/" + hidName;
    device.node = "/dev/hidraw" + std::to_string(n);
    const std::string raw = hid + "/hidraw/hidraw" + std::to_string(n);
    char vendor[8], product[8], hidId[32];
    std::snprintf(vendor, sizeof vendor, "%04x", device.far.vendorId);
    std::snprintf(product, sizeof product, "%04x", device.far.productId);
    std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", device.far.vendorId, device.far.productId);
    const std::string serial = "RX" + std::to_string(100000 + n);
    // umockdev's text format: "P:" starts a device path, "E:" is a property, "A:" an attribute and
    // "H:" a binary attribute in hex. Records are separated by blank lines, parent first.
    const std::string description =
        "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\nE: DEVNUM=" +
        std::to_string(n + 2) + "\nA: idVendor=" + vendor + "\nA: idProduct=" + product +
        "\nA: bcdDevice=0100\nA: manufacturer=RX\nA: product=RX-350\nA: serial=" + serial +
        "\nA: busnum=1\nA: devnum=" + std::to_string(n + 2) + "\n\nP: " + iface +
        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n"
        "A: bInterfaceClass=03\n\nP: " +
        hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=" + hidId +
        "\nE: HID_NAME=RX RX-350\nE: HID_UNIQ=" + serial + "\nE: HID_PHYS=usb-0000:00:14.0-" +
        std::to_string(n + 1) + "/input0\nH: report_descriptor=" + Hex(device.reportDescriptor) +
        "\n\nP: " + raw + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + device.node +
        "\nA: dev=" + std::to_string(kHidrawMajor) + ":" + std::to_string(n) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        std::fprintf(stderr, "hidraw bed: %s\n", error ? error->message : "cannot add device");
        g_clear_error(&error);
        return;
    }
    device.sysPaths = {"/sys" + usb, "/sys" + iface, "/sys" + hid, "/sys" + raw};

    // The node answers before it exists, as a kernel node does.
    device.handler = umockdev_ioctl_base_new();
    // The raw Device pointer is given to umockdev. It stays valid because devices are never freed
    // before the hub.
    g_signal_connect(device.handler, "handle-ioctl", G_CALLBACK(OnIoctl), &device);
    g_signal_connect(device.handler, "handle-read", G_CALLBACK(OnRead), &device);
    g_signal_connect(device.handler, "handle-write", G_CALLBACK(OnWrite), &device);
    g_signal_connect(device.handler, "client-connected", G_CALLBACK(OnConnected), &device);
    if (!umockdev_testbed_attach_ioctl(testbed_, device.node.c_str(), device.handler, &error)) {
        std::fprintf(stderr, "hidraw bed: %s\n", error ? error->message : "cannot attach");
        g_clear_error(&error);
        return;
    }
    int slave = -1;
    char ptyName[256];
    // The symlinked slave is what the program opens and polls. The hub keeps the master to make it
    // readable, and its own slave descriptor to take the byte back.
    if (openpty(&device.master, &slave, ptyName, nullptr, nullptr) != 0) return;
    termios mode{};
    tcgetattr(device.master, &mode);
    // Raw mode keeps the one marker byte from being echoed or held for a line.
    cfmakeraw(&mode);
    tcsetattr(device.master, TCSANOW, &mode);
    // The take-back read in OnRead must never block while the mutex is held.
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    device.slave = slave;
    fcntl(device.master, F_SETFD, FD_CLOEXEC);
    // A nodeOwner of zero means the current user.
    const uid_t owner = device.quirks.nodeOwner ? device.quirks.nodeOwner : getuid();
    [[maybe_unused]] int ignored = chown(ptyName, owner, static_cast<gid_t>(-1));
    chmod(ptyName, device.quirks.nodeMode);
    symlink(ptyName, (root_ + device.node).c_str());
    // Set only once the node and sysfs exist, so waiters never see a half-made device.
    device.plugged = true;
    for (const std::string& path : device.sysPaths)
        umockdev_testbed_uevent(testbed_, path.c_str(), "add");
    changed.notify_all();
}

// Marks the device gone first, so every later callback sees it and fails with ENODEV or EIO.
// Reports already queued stay readable until each open drains them.
void HidrawBed::Hub::Unplug(Device& device) {
    device.gone = true;
    // Each pending write still holds the reference taken in OnWrite, which is released here.
    for (PendingWrite& write : device.pending) {
        umockdev_ioctl_client_complete(write.client, -1, ENODEV);
        g_object_unref(write.client);
    }
    device.pending.clear();
    // A hung-up pty is what makes poll report ERR and HUP.
    if (device.master >= 0) close(device.master);
    device.master = -1;
    if (device.slave >= 0) close(device.slave);
    device.slave = -1;
    // With leaveNode the /dev entry and the hidraw sysfs entry stay. Only the parents are removed.
    if (!device.quirks.leaveNode) unlink((root_ + device.node).c_str());
    for (auto path = device.sysPaths.rbegin(); path != device.sysPaths.rend(); ++path)
        umockdev_testbed_uevent(testbed_, path->c_str(), "remove");
    // Children first: removing a parent leaves its children's nodes behind. Removing the
    // hidraw device takes its node too; a node left behind goes with its parent's sysfs only.
    for (auto path = device.sysPaths.rbegin(); path != device.sysPaths.rend(); ++path)
        if (!(device.quirks.leaveNode && path == device.sysPaths.rbegin()))
            umockdev_testbed_remove_device(testbed_, path->c_str());
    // Closing the socket lets the far end see the disconnect.
    if (device.socket >= 0) close(device.socket);
    device.socket = -1;
    // A device that comes back under the same name is plugged in again.
    retryPorts_ = true;
    changed.notify_all();
}

// Reads up to frames packets without blocking and stops as soon as the socket is empty. A
// zero-length read (the far end closed) or a packet of any other length than inputLength unplugs
// the device.
void HidrawBed::Hub::TakeInput(Device& device, uint64_t frames) {
    // One byte more than the largest allowed input length, so an oversized packet is seen as too
    // long rather than cut to a length that looks right.
    uint8_t packet[4097];
    for (uint64_t i = 0; i < frames && !device.gone; ++i) {
        const ssize_t n = recv(device.socket, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n <= 0 || n != device.far.inputLength) {
            Unplug(device);
            return;
        }
        Deliver(device, packet, static_cast<size_t>(n));
    }
}

// Every open of the node gets its own copy of each report. An open whose queue is full loses this
// report and adds to dropped.
void HidrawBed::Hub::Deliver(Device& device, const uint8_t* packet, size_t size) {
    // Without report IDs the node hands over the body alone.
    std::vector<uint8_t> report = device.quirks.reportIds
                                      ? std::vector<uint8_t>(packet, packet + size)
                                      : std::vector<uint8_t>(packet + 1, packet + size);
    // With report IDs the first byte is always 1, whatever the far end sent. For example, a
    // 65-byte packet becomes a 65-byte report starting with 1, or a 64-byte body without IDs.
    if (device.quirks.reportIds) report[0] = 1;
    // Opens that were closed go (umockdev does not always say so).
    for (auto it = device.clients.begin(); it != device.clients.end();) {
        UMockdevIoctlClient* client = it->first;
        // Advanced before Forget, because erasing the entry invalidates this iterator.
        ++it;
        if (!umockdev_ioctl_client_get_connected(client)) Forget(device, client);
    }
    for (auto& [client, state] : device.clients) {
        if (state.queue.size() >= kQueuedReportsMax) {
            ++dropped;
            continue;
        }
        state.queue.push_back(report);
    }
    KeepReadable(device);
}

// Writes the marker byte when any open has a queued report and none is in the pty yet. If the
// write fails, bytePresent stays false and the next Deliver tries again.
void HidrawBed::Hub::KeepReadable(Device& device) {
    if (device.gone || device.bytePresent) return;
    for (const auto& [client, state] : device.clients) {
        if (!state.queue.empty()) {
            const char mark = 0;
            if (write(device.master, &mark, 1) == 1) device.bytePresent = true;
            return;
        }
    }
}

// Works only on the front write, so writes are taken in the order they were made. The deadline
// applies from the write call, even before sending. A writeDelayMs at or above writeTimeoutMs
// therefore ends in ETIMEDOUT.
void HidrawBed::Hub::RetryWrites(Device& device) {
    while (!device.pending.empty()) {
        PendingWrite& write = device.pending.front();
        const auto now = Clock::now();
        // Sent once, after notBefore. A full socket (EAGAIN) leaves it for a later pass; any other
        // send error fails the write with EIO.
        if (!write.sent && now >= write.notBefore) {
            const ssize_t n = send(device.socket, write.data.data(), write.data.size(),
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) {
                write.sent = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                umockdev_ioctl_client_complete(write.client, -1, EIO);
                g_object_unref(write.client);
                device.pending.pop_front();
                continue;
            }
        }
        // The report counts as taken once the far end has read it, as a USB device takes an
        // output report only when it stops NAKing it.
        int unread = 0;
        // SIOCOUTQ on a Unix socket counts the bytes the far end has not read yet. Zero means the
        // report was taken, so the write returns its full length.
        if (write.sent && ioctl(device.socket, SIOCOUTQ, &unread) == 0 && unread == 0) {
            umockdev_ioctl_client_complete(write.client, static_cast<glong>(write.data.size()), 0);
        } else if (now >= write.deadline) {
            umockdev_ioctl_client_complete(write.client, -1, ETIMEDOUT);
            ++timedOutWrites;
        } else {
            // Still unread and not late: the front write and all behind it wait for a later pass.
            return;
        }
        g_object_unref(write.client);
        device.pending.pop_front();
    }
}

// Creates the queue for an open on first sight. Reads and writes from an open that was never
// announced therefore get one too.
HidrawBed::Hub::Client& HidrawBed::Hub::StateOf(Device& device, UMockdevIoctlClient* client) {
    auto found = device.clients.find(client);
    if (found != device.clients.end()) return found->second;
    // Held while it is known, so that a new open never finds the queue of an old one at the
    // same address.
    g_object_ref(client);
    return device.clients[client];
}

void HidrawBed::Hub::Forget(Device& device, UMockdevIoctlClient* client) {
    // Drops the reference only if the client was known, so calling it twice is harmless.
    if (device.clients.erase(client)) g_object_unref(client);
}

// Runs in umockdev's thread when the node is opened. Forget followed by StateOf guarantees an
// empty queue even if the pointer matches a closed open.
void HidrawBed::Hub::OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto& device = *static_cast<Device*>(data);
    std::lock_guard<std::mutex> lock(device.hub->mutex);
    // A new open starts with an empty queue, as the kernel's does.
    device.hub->Forget(device, client);
    device.hub->StateOf(device, client);
    // Watches the connected property so the queue is dropped on close.
    g_signal_connect(client, "notify::connected", G_CALLBACK(OnClosed), data);
}

void HidrawBed::Hub::OnClosed(GObject* client, GParamSpec*, gpointer data) {
    auto& device = *static_cast<Device*>(data);
    auto* ioctlClient = reinterpret_cast<UMockdevIoctlClient*>(client);
    // The notify fires on any change of connected. Only a change to false drops the queue.
    if (umockdev_ioctl_client_get_connected(ioctlClient)) return;
    std::lock_guard<std::mutex> lock(device.hub->mutex);
    device.hub->Forget(device, ioctlClient);
}

// Every request is completed here and TRUE is returned, so umockdev never passes it on. A gone
// device fails every ioctl with ENODEV.
gboolean HidrawBed::Hub::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto& device = *static_cast<Device*>(data);
    std::lock_guard<std::mutex> lock(device.hub->mutex);
    if (device.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Copies size bytes to the caller's buffer at arg and completes with result. A buffer that
    // cannot be resolved gives EFAULT.
    auto answer = [&](const void* bytes, size_t size, long result) {
        GError* error = nullptr;
        UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        if (!out) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        umockdev_ioctl_data_update(out, 0, static_cast<guint8*>(const_cast<void*>(bytes)),
                                   static_cast<gint>(size));
        umockdev_ioctl_client_complete(client, result, 0);
    };
    const auto& descriptor = device.reportDescriptor;
    if (request == HIDIOCGRDESCSIZE) {
        const int size = static_cast<int>(descriptor.size());
        answer(&size, sizeof size, 0);
    } else if (request == HIDIOCGRDESC) {
        // The caller's struct is read first, because its size field says how many descriptor bytes
        // are wanted.
        GError* error = nullptr;
        UMockdevIoctlData* out =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (!out) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        hidraw_report_descriptor value{};
        std::memcpy(&value, out->data, std::min<size_t>(sizeof value, out->data_len));
        if (value.size > kDescriptorRequestMax) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        // For example, a request for 100 bytes of a 300-byte descriptor gets the first 100. A
        // request for more than the descriptor holds gets all of it. The whole struct is written
        // back.
        const size_t copied = std::min<size_t>(value.size, descriptor.size());
        std::memcpy(value.value, descriptor.data(), copied);
        umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&value), sizeof value);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == HIDIOCGRAWINFO) {
        hidraw_devinfo info{};
        info.bustype = 3;  // BUS_USB
        // Narrowed to the signed 16-bit fields of hidraw_devinfo.
        info.vendor = static_cast<int16_t>(device.far.vendorId);
        info.product = static_cast<int16_t>(device.far.productId);
        answer(&info, sizeof info, 0);
    } else if (_IOC_TYPE(request) == 'H' &&
               (_IOC_NR(request) == 0x04 || _IOC_NR(request) == 0x05)) {
        // HIDIOCGRAWNAME(len) and HIDIOCGRAWPHYS(len) carry the caller's buffer length in the
        // request, so they are matched by type and number rather than by value.
        const std::string text = _IOC_NR(request) == 0x04 ? "RX RX-350" : "usb-0000:00:14.0-1";
        std::vector<char> buffer(_IOC_SIZE(request), '\0');
        // The text is cut to the buffer, and the result counts the bytes copied, terminator
        // included. A 256-byte buffer returns 10 for the name; a 4-byte buffer gets "RX R" with no
        // terminator and returns 4.
        const size_t length = std::min(buffer.size(), text.size() + 1);
        std::memcpy(buffer.data(), text.c_str(), length);
        if (buffer.empty())
            umockdev_ioctl_client_complete(client, 0, 0);
        else
            answer(buffer.data(), buffer.size(), static_cast<long>(length));
    } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return TRUE;
}

// Hands the oldest report of this open to read(). An empty queue completes with EAGAIN, or with
// EIO once the device is gone.
gboolean HidrawBed::Hub::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto& device = *static_cast<Device*>(data);
    std::lock_guard<std::mutex> lock(device.hub->mutex);
    Client& state = device.hub->StateOf(device, client);
    if (state.queue.empty()) {
        // Nothing queued: EIO once the device has gone, else "try again" (the node is open
        // O_NONBLOCK).
        umockdev_ioctl_client_complete(client, -1, device.gone ? EIO : EAGAIN);
        return TRUE;
    }
    const std::vector<uint8_t> report = std::move(state.queue.front());
    state.queue.pop_front();
    // The marker byte is shared by all opens, so it is taken back only when no open has anything
    // left.
    if (device.bytePresent && !device.gone) {
        const bool more = std::any_of(device.clients.begin(), device.clients.end(),
                                      [](const auto& c) { return !c.second.queue.empty(); });
        if (!more) {
            // The last queued report goes: take back the byte that kept the node readable.
            char mark;
            [[maybe_unused]] ssize_t taken = read(device.slave, &mark, 1);
            device.bytePresent = false;
        }
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // A caller buffer shorter than the report gets the start of it. The rest is lost, and the
    // result is the bytes copied.
    const size_t copied = std::min<size_t>(report.size(), static_cast<size_t>(arg->data_len));
    umockdev_ioctl_data_update(arg, 0, const_cast<guint8*>(report.data()),
                               static_cast<gint>(copied));
    umockdev_ioctl_client_complete(client, static_cast<glong>(copied), 0);
    return TRUE;
}

// Queues the report and keeps the write() unanswered. RetryWrites completes it later: with its
// length, ETIMEDOUT or EIO, or ENODEV if the device is unplugged.
gboolean HidrawBed::Hub::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto& device = *static_cast<Device*>(data);
    std::lock_guard<std::mutex> lock(device.hub->mutex);
    device.hub->StateOf(device, client);
    if (device.gone) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::vector<uint8_t> report(arg->data, arg->data + arg->data_len);
    // The same 2 to 4096 byte range as accepted input lengths. Anything else fails at once with
    // EINVAL.
    if (report.size() < 2 || report.size() > 4096) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    // The write waits, as usbhid's does, until the device takes it or the time-out.
    g_object_ref(client);
    const auto now = Clock::now();
    device.pending.push_back({client, std::move(report),
                              now + std::chrono::milliseconds(device.quirks.writeDelayMs),
                              now + std::chrono::milliseconds(device.quirks.writeTimeoutMs)});
    // Tried at once, so a write with no delay is sent without waiting for Run. It still needs the
    // far end to read it before it completes.
    device.hub->RetryWrites(device);
    // Wakes Run so its next poll uses the 1 ms timeout and watches this socket.
    if (!device.pending.empty()) device.hub->Wake();
    return TRUE;
}

HidrawBed::HidrawBed() : hub_(std::make_unique<Hub>()) {}
HidrawBed::~HidrawBed() = default;

// Builds and starts the single bed on the first call. Static initialisation runs that once even
// under concurrent calls. A failed start is final: every later call returns null and copies the
// same reason to whyNot.
HidrawBed* HidrawBed::Get(std::string* whyNot) {
    static std::string reason;
    static HidrawBed* bed = [] {
        auto* made = new HidrawBed;
        if (!made->hub_->Start(&reason)) {
            delete made;
            return static_cast<HidrawBed*>(nullptr);
        }
        // By then the static is initialised, so Get() returns the same bed for deletion at exit.
        std::atexit([] { delete HidrawBed::Get(); });
        return made;
    }();
    if (!bed && whyNot) *whyNot = reason;
    return bed;
}

// The folder where far-end devices create their sockets.
const std::string& HidrawBed::Ports() const {
    return hub_->ports;
}

// Returns the node of the attached device on that port, or an empty string on timeout. The
// predicate is checked before the first wait, so a device already plugged returns at once.
std::string HidrawBed::WaitForNode(const std::string& portName, int timeoutMs) {
    std::unique_lock<std::mutex> lock(hub_->mutex);
    std::string node;
    hub_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& device : hub_->devices)
            if (device->port == portName && device->plugged && !device->gone) node = device->node;
        return !node.empty();
    });
    return node;
}

// True once no attached device uses that port name. That includes a port that was never plugged at
// all.
bool HidrawBed::WaitUntilUnplugged(const std::string& portName, int timeoutMs) {
    std::unique_lock<std::mutex> lock(hub_->mutex);
    return hub_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::none_of(hub_->devices.begin(), hub_->devices.end(), [&](const auto& device) {
            return device->port == portName && device->plugged && !device->gone;
        });
    });
}

// Searches unplugged devices too. Node numbers are never reused, so a node maps to one port. An
// unknown node gives an empty string.
std::string HidrawBed::PortNameOf(const std::string& node) {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    for (const auto& device : hub_->devices)
        if (device->node == node) return device->port;
    return {};
}

// Attached nodes only, in the order they were plugged.
std::vector<std::string> HidrawBed::Nodes() {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    std::vector<std::string> nodes;
    for (const auto& device : hub_->devices)
        if (device->plugged && !device->gone) nodes.push_back(device->node);
    return nodes;
}

// Descriptor shape, report IDs, node owner and mode, and leaveNode reach only devices connected
// later, because Connect and Plug read them once. Writes already pending keep the times computed
// when they were made.
void HidrawBed::SetQuirks(const Quirks& quirks) {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    hub_->quirks = quirks;
    // How writes are taken changes at once, also for the devices plugged in already.
    for (auto& device : hub_->devices) {
        device->quirks.writeDelayMs = quirks.writeDelayMs;
        device->quirks.writeTimeoutMs = quirks.writeTimeoutMs;
    }
}

// The wake lets Run re-arm the timer and switch fast mode at once, rather than after up to 100 ms.
void HidrawBed::SetFramePeriodUs(int periodUs) {
    {
        std::lock_guard<std::mutex> lock(hub_->mutex);
        hub_->framePeriodUs = periodUs;
    }
    hub_->Wake();
}

// Reports lost to full queues, summed over all devices and opens since the bed started. Never
// reset.
uint64_t HidrawBed::Dropped() {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    return hub_->dropped;
}

// Writes failed with ETIMEDOUT since the bed started. Never reset.
uint64_t HidrawBed::TimedOutWrites() {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    return hub_->timedOutWrites;
}

// Polls every millisecond, because delivering a report does not notify changed. True as soon as
// any open of any device under that port name, unplugged ones included, holds at least count
// reports. A count of 0 is met by any open.
bool HidrawBed::WaitForQueued(const std::string& portName, size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(hub_->mutex);
            for (const auto& device : hub_->devices)
                if (device->port == portName)
                    for (const auto& [client, state] : device->clients)
                        if (state.queue.size() >= count) return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace rx350::testing
