// rx350-hidraw-bed: runs a command (the program, rx350-tool, a test) with rx350-sim's instrument
// plugged in as a hidraw node of an umockdev test bed, so the real hidraw backend is what talks
// to it. Started through scripts/umockdev-run.sh, which loads umockdev's preload library.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hidraw/hidraw_bed.h"

namespace {

volatile pid_t commandPid = -1;

// Ending the bed ends its command first, so the bed can unplug and clean up after it.
void PassOn(int signal) {
    if (commandPid > 0) kill(commandPid, signal);
}

void Usage() {
    std::fprintf(stderr,
                 "usage: rx350-hidraw-bed [--no-sim] [--sim ARG]... -- COMMAND [ARG]...\n"
                 "Runs COMMAND with rx350-sim (given each --sim ARG) plugged in as /dev/hidrawN\n"
                 "of an umockdev test bed. With --no-sim, start rx350-sim yourself with\n"
                 "--dir set to the ports folder this prints.\n");
}

pid_t Spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Nothing is left running when the bed itself is ended.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "rx350-hidraw-bed: cannot run %s: %s\n", argv[0],
                     std::strerror(errno));
        _exit(127);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    bool withSim = true;
    std::vector<std::string> simArgs, command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--no-sim") {
            withSim = false;
        } else if (arg == "--sim" && i + 1 < argc) {
            simArgs.push_back(argv[++i]);
        } else {
            Usage();
            return 2;
        }
    }
    if (command.empty()) {
        Usage();
        return 2;
    }
    std::string whyNot;
    rx350::testing::HidrawBed* bed = rx350::testing::HidrawBed::Get(&whyNot);
    if (!bed) {
        std::fprintf(stderr, "rx350-hidraw-bed: %s\n", whyNot.c_str());
        return 2;
    }
    // The command sees no virtual bus of its own: the instrument reaches it over hidraw only.
    char bus[] = "/tmp/rx350-bus-XXXXXX";
    if (!mkdtemp(bus)) return 2;
    setenv("RX350_HID_DIR", bus, 1);

    pid_t sim = -1;
    if (withSim) {
#ifdef RX350_SIM_PATH
        std::vector<std::string> simCommand = {RX350_SIM_PATH, "--dir", bed->Ports()};
        simCommand.insert(simCommand.end(), simArgs.begin(), simArgs.end());
        sim = Spawn(simCommand);
        std::string node;
        for (int i = 0; i < 50 && node.empty(); ++i) {
            const auto nodes = bed->Nodes();
            if (!nodes.empty())
                node = nodes.front();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (node.empty()) {
            std::fprintf(stderr, "rx350-hidraw-bed: rx350-sim did not attach\n");
            kill(sim, SIGTERM);
            return 2;
        }
        std::fprintf(stderr, "rx350-hidraw-bed: rx350-sim is plugged in as %s\n", node.c_str());
#else
        std::fprintf(stderr, "rx350-hidraw-bed: built without rx350-sim; use --no-sim\n");
        return 2;
#endif
    } else {
        std::fprintf(stderr, "rx350-hidraw-bed: ports folder %s\n", bed->Ports().c_str());
    }

    const pid_t child = Spawn(command);
    commandPid = child;
    signal(SIGINT, PassOn);
    signal(SIGTERM, PassOn);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (sim > 0) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    rmdir(bus);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
