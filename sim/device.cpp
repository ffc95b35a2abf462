// The instrument's end of the virtual HID bus: the listening socket, the connected hosts with
// their output queues, and the single-threaded loop that runs handlers, timers and actions.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "core/protocol/framing.h"
#include "instrument/hid_virtual_bus.h"
#include "sim/sim.h"

namespace rx350::sim {

namespace {

using Clock = std::chrono::steady_clock;
namespace vhid = platform::vhid;

// A stream produces only while every host has fewer reports waiting than this, so a burst runs
// at the pace of the slowest reader and memory stays flat.
constexpr size_t kStreamLowWater = 256;
// A host that leaves this many reports unread (16 MB) has stopped reading: it is disconnected
// rather than letting the instrument's memory grow without end.
constexpr size_t kHostQueueLimit = 262144;

struct Host {
    int fd = -1;
    std::deque<std::vector<uint8_t>> queue;
    link::CommandAssembler commands;
    bool closed = false;
};

class Device final : public Instrument {
public:
    explicit Device(const Options& options) : options_(options) {
        for (const auto& [code, handler] : DefaultHandlers()) handlers_[code] = handler;
    }
    ~Device() override { Close(); }

    int Run();

    void SendMessage(uint32_t type, const uint8_t* payload, uint32_t length) override {
        link::FrameMessage(type, payload, length, [this](const uint8_t* report) {
            SendReport(report, link::kReportSize);
            return true;
        });
    }
    void SendReport(const uint8_t* report, size_t size) override {
        std::vector<uint8_t> packet(static_cast<size_t>(options_.inputLength), 0);
        std::memcpy(packet.data(), report, std::min(size, packet.size()));
        for (auto& host : hosts_) {
            if (host->closed) continue;
            if (host->queue.size() >= kHostQueueLimit) {
                Log("a host stopped reading; disconnecting it");
                CloseHost(*host);
                continue;
            }
            host->queue.push_back(packet);
        }
    }
    void After(int delayMs, std::function<void()> work) override {
        timers_.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)),
                        std::move(work));
    }
    void Stream(std::function<bool()> next) override { streams_.push_back(std::move(next)); }
    void SetHandler(uint8_t code, CommandHandler handler) override {
        handlers_[code] = std::move(handler);
    }
    void OnHostConnected(std::function<void()> work) override {
        onHost_.push_back(std::move(work));
    }
    void Depart() override { departing_ = true; }
    void Restart(int offlineMs) override;
    void PaceOutputReports(int periodUs) override {
        paceUs_ = std::max(0, periodUs);
        paceStart_ = Clock::now();
        lastFrame_ = -1;
        backlogged_ = false;
    }
    const Options& options() const override { return options_; }

private:
    bool Attach();
    void Detach();
    void Close();
    void AcceptHosts();
    void ReadHost(Host& host);
    void FlushHost(Host& host);
    void CloseHost(Host& host);
    void ReadStdin();
    void RunAction(const std::string& line);
    bool StreamMayRun() const;
    long long FrameNow() const;
    bool MayTakeReport() const { return paceUs_ == 0 || FrameNow() > lastFrame_; }
    void TookReport(int fd);
    // Microseconds until the loop must look again; -1: only when something happens.
    long long PollTimeoutUs() const;

    Options options_;
    std::map<uint8_t, CommandHandler> handlers_;
    std::vector<std::function<void()>> onHost_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    std::deque<std::function<bool()>> streams_;
    std::vector<std::unique_ptr<Host>> hosts_;
    std::string path_;
    std::string stdinBuffer_;
    int listenFd_ = -1;
    int signalFd_ = -1;
    bool stdinOpen_ = false;
    bool departing_ = false;
    // Output pacing: report frames of paceUs_ counted from paceStart_; lastFrame_ took one;
    // backlogged_: another report was waiting when it was taken.
    int paceUs_ = 0;
    Clock::time_point paceStart_;
    long long lastFrame_ = -1;
    bool backlogged_ = false;
};

bool Device::Attach() {
    const std::string dir = options_.dir.empty() ? vhid::BusDirectory() : options_.dir;
    std::string reason;
    if (!vhid::PrepareBusDirectory(dir, &reason)) {
        Log("refusing the bus directory: " + reason);
        return false;
    }
    if (!vhid::IsDeviceFileName(options_.name) || options_.name.find('/') != std::string::npos) {
        Log("the device name must be a plain file name ending in .hid: " + options_.name);
        return false;
    }
    path_ = dir + "/" + options_.name;
    const std::string staging =
        dir + "/." + options_.name + "." + std::to_string(getpid()) + ".tmp";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path || staging.size() >= sizeof address.sun_path) {
        Log("the bus path is too long for a socket: " + path_);
        return false;
    }

    // A file of that name may be a live device (refuse) or the leftover of a killed one (replace).
    std::strcpy(address.sun_path, path_.c_str());
    if (access(path_.c_str(), F_OK) == 0) {
        const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address),
                                                sizeof address) == 0;
        if (probe >= 0) close(probe);
        if (live) {
            Log("a device is attached as " + path_ + " already");
            path_.clear();
            return false;
        }
        unlink(path_.c_str());
    }

    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::strcpy(address.sun_path, staging.c_str());
    unlink(staging.c_str());
    // Bound and listening under a hidden name first, then renamed: the bus never sees a .hid
    // file that refuses connections.
    if (listenFd_ < 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(staging.c_str(), 0600) != 0 || listen(listenFd_, 16) != 0 ||
        rename(staging.c_str(), path_.c_str()) != 0) {
        Log("cannot attach " + path_ + ": " + std::strerror(errno));
        unlink(staging.c_str());
        path_.clear();
        return false;
    }
    return true;
}

void Device::Detach() {
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    // Closed, not erased: a handler may be running for one of them; the loop erases them.
    for (auto& host : hosts_) CloseHost(*host);
}

void Device::Restart(int offlineMs) {
    if (listenFd_ < 0) return;  // away already
    Detach();
    Log("restarting: off the bus for " + std::to_string(offlineMs) + " ms");
    After(offlineMs, [this] {
        // As a hidraw node may, it can come back under another name.
        if (const std::string renamed = Param("restart-name"); !renamed.empty())
            options_.name = renamed;
        if (!Attach()) {
            departing_ = true;
            return;
        }
        Log("attached again as " + path_);
    });
}

void Device::Close() {
    Detach();
    hosts_.clear();
    if (signalFd_ >= 0) close(signalFd_);
    signalFd_ = -1;
}

void Device::AcceptHosts() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!vhid::PeerHasUid(fd, getuid())) {
            Log("refused a host of another user");
            close(fd);
            continue;
        }
        auto host = std::make_unique<Host>();
        host->fd = fd;
        vhid::Descriptor descriptor;
        descriptor.vendorId = options_.vendorId;
        descriptor.productId = options_.productId;
        descriptor.inputLength = static_cast<uint16_t>(options_.inputLength);
        descriptor.outputLength = link::kReportSize;
        std::vector<uint8_t> packet(vhid::kDescriptorSize);
        vhid::EncodeDescriptor(descriptor, packet.data());
        host->queue.push_back(std::move(packet));
        hosts_.push_back(std::move(host));
        FlushHost(*hosts_.back());
        for (auto& work : onHost_) work();
    }
}

void Device::ReadHost(Host& host) {
    uint8_t packet[4096];
    while (!host.closed && !departing_ && MayTakeReport()) {
        const ssize_t n = recv(host.fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            CloseHost(host);
            return;
        }
        if (n == 0) {  // the host went away
            CloseHost(host);
            return;
        }
        if (paceUs_ > 0) TookReport(host.fd);
        if (n != link::kReportSize) {
            Log("protocol error: an output report of " + std::to_string(n) +
                " bytes; closing that host");
            CloseHost(host);
            return;
        }
        if (!host.commands.Feed(packet + 1)) continue;
        const Command command{host.commands.code(), host.commands.payload(),
                              host.commands.length()};
        const auto it = handlers_.find(command.code);
        if (it == handlers_.end() || !it->second) {
            Log("command " + std::to_string(command.code) + " ignored");
            continue;
        }
        it->second(*this, command);
    }
}

void Device::FlushHost(Host& host) {
    while (!host.closed && !host.queue.empty()) {
        const auto& packet = host.queue.front();
        const ssize_t n = send(host.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            CloseHost(host);
            return;
        }
        host.queue.pop_front();
    }
}

void Device::CloseHost(Host& host) {
    if (host.closed) return;
    host.closed = true;
    close(host.fd);
    host.fd = -1;
    host.queue.clear();
}

void Device::ReadStdin() {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && errno == EINTR) return;
        stdinOpen_ = false;  // end of input: keep running, just stop listening to it
        return;
    }
    stdinBuffer_.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = stdinBuffer_.find('\n')) != std::string::npos) {
        std::string line = stdinBuffer_.substr(0, end);
        stdinBuffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) RunAction(line);
    }
}

void Device::RunAction(const std::string& line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        const size_t stop = line.find(' ', start);
        words.push_back(line.substr(start, stop - start));
        pos = stop == std::string::npos ? line.size() : stop;
    }
    if (words.empty()) return;
    const auto it = Actions().find(words[0]);
    if (it == Actions().end()) {
        Log("unknown action: " + words[0]);
        return;
    }
    // The action sees the words after its name, and (as the last element) the raw rest of the
    // line, so a text action can keep its spaces.
    const size_t restStart = line.find_first_not_of(' ', line.find(words[0]) + words[0].size());
    words.erase(words.begin());
    words.push_back(restStart == std::string::npos ? std::string() : line.substr(restStart));
    it->second.handler(*this, words);
}

bool Device::StreamMayRun() const {
    if (streams_.empty()) return false;
    for (const auto& host : hosts_)
        if (!host->closed && host->queue.size() >= kStreamLowWater) return false;
    return true;
}

void Device::TookReport(int fd) {
    // An endpoint takes a waiting report in every frame. Frames this loop slept through while
    // reports kept waiting (a late wake-up of this process, not of the bus) are made up, a few
    // at most; after a pause in which nothing waited there is nothing to make up.
    constexpr long long kCatchUpFrames = 8;
    const long long now = FrameNow();
    lastFrame_ = backlogged_ ? std::max(lastFrame_ + 1, now - kCatchUpFrames) : now;
    uint8_t next;
    backlogged_ = recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

long long Device::FrameNow() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - paceStart_)
               .count() /
           paceUs_;
}

long long Device::PollTimeoutUs() const {
    using std::chrono::microseconds;
    if (departing_ || StreamMayRun()) return 0;
    long long timeout = -1;
    if (!timers_.empty()) {
        const auto wait =
            std::chrono::duration_cast<microseconds>(timers_.begin()->first - Clock::now());
        timeout = std::clamp<long long>(wait.count() + 1, 0, 60'000'000);
    }
    if (!MayTakeReport()) {
        // Wake as the next frame starts.
        const auto next =
            paceStart_ + microseconds(static_cast<long long>(paceUs_) * (lastFrame_ + 1));
        const long long frame = std::clamp<long long>(
            std::chrono::duration_cast<microseconds>(next - Clock::now()).count() + 1, 0,
            60'000'000);
        timeout = timeout < 0 ? frame : std::min(timeout, frame);
    }
    return timeout;
}

int Device::Run() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);

    const auto scenario = Scenarios().find(options_.scenario);
    if (scenario == Scenarios().end()) {
        Log("unknown scenario: " + options_.scenario + " (rx350-sim --list shows them)");
        return 2;
    }
    for (const auto& work : StartupWork()) work(*this);
    if (scenario->second.setup) scenario->second.setup(*this);
    if (!Attach()) return 2;
    stdinOpen_ = options_.readStdin;
    std::printf(
        "rx350-sim: attached %s (vendor 0x%04x, product 0x%04x, input report %d bytes, scenario "
        "%s)\n",
        path_.c_str(), options_.vendorId, options_.productId, options_.inputLength,
        options_.scenario.c_str());
    std::fflush(stdout);

    std::vector<pollfd> fds;
    while (!departing_) {
        fds.clear();
        fds.push_back({signalFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0});
        // A paced instrument does not look at its hosts until the next frame: their queued
        // reports (and a hang-up behind them) wait, and the loop sleeps till then.
        const bool mayTake = MayTakeReport();
        for (const auto& host : hosts_)
            fds.push_back({mayTake ? host->fd : -1,
                           static_cast<short>(POLLIN | (host->queue.empty() ? 0 : POLLOUT)), 0});
        const long long timeoutUs = PollTimeoutUs();
        const timespec timeout{static_cast<time_t>(timeoutUs / 1'000'000),
                               static_cast<long>(timeoutUs % 1'000'000) * 1000};
        if (ppoll(fds.data(), fds.size(), timeoutUs < 0 ? nullptr : &timeout, nullptr) < 0 &&
            errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            while (read(signalFd_, &info, sizeof info) == sizeof info) departing_ = true;
            if (departing_) break;
        }
        if (fds[1].revents & POLLIN) AcceptHosts();
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadStdin();
        for (size_t i = 0; i + 3 < fds.size() && i < hosts_.size(); ++i) {
            Host& host = *hosts_[i];
            if (fds[i + 3].revents & (POLLIN | POLLHUP | POLLERR)) ReadHost(host);
            FlushHost(host);
        }
        while (!timers_.empty() && timers_.begin()->first <= Clock::now() && !departing_) {
            auto work = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            work();
        }
        // A few rounds of the front stream, then the loop flushes and looks at the sockets again.
        for (int round = 0; round < 64 && StreamMayRun() && !departing_; ++round) {
            if (!streams_.front()()) streams_.pop_front();
        }
        std::erase_if(hosts_, [](const std::unique_ptr<Host>& h) { return h->closed; });
        for (auto& host : hosts_) FlushHost(*host);
    }
    Close();
    Log("departed");
    return 0;
}

}  // namespace

int Run(const Options& options) {
    for (const auto& error : RegistrationErrors())
        Instrument::Log("registration conflict: " + error);
    if (!RegistrationErrors().empty()) return 3;
    Device device(options);
    return device.Run();
}

}  // namespace rx350::sim
