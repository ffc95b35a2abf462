// The firmware transfer of the sample image (the 0x0608 image carried in rx350) against
// rx350-sim in its update mode, from the first block until the instrument, having checked the
// image, leaves to restart:
//   * paced: the simulator takes one output report per 1 ms frame, as a USB full-speed
//     interrupt endpoint does; the limit is (reports sent) x 1 ms and ratio_to_limit is how
//     close the program comes to it (1.0 would be no overhead at all);
//   * unpaced: the same transfer as fast as the virtual bus takes it, for reference.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <array>
#include <chrono>

#include "bench_main.h"
#include "core/base/le_bytes.h"
#include "core/firmware/device_info.h"
#include "core/firmware/firmware_update.h"
#include "core/protocol/protocol.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "sim_bench_support.h"

using namespace rx350;
using bench::PrivateBus;
using bench::Sim;

namespace {

// Output reports of one command with a payload of `length` bytes.
uint32_t ReportsOf(uint32_t length) {
    return length <= 55 ? 1 : 1 + (length - 55 + 63) / 64;
}

void RunTransfer(benchmark::State& state, bool paced) {
    for (auto _ : state) {
        PrivateBus bus;
        Sim sim;
        QStringList arguments{"--scenario", paced ? "paced" : "update-mode", "--param",
                              "firmware-checksum=0"};
        if (!sim.Start(arguments)) {
            state.SkipWithError("rx350-sim did not start");
            return;
        }
        link::InstrumentLink link;
        bool departed = false;
        QObject::connect(&link, &link::InstrumentLink::deviceChange, &link, [&] {
            if (link.ActiveDevice() && !link.ActiveDevice()->IsPluggedIn()) departed = true;
        });
        link.HandleDeviceChange();
        std::array<uint8_t, firmware::TDeviceInfo::kSize> answer{};
        uint8_t challenge[4];
        core::WriteU32LE(challenge, 0x12345678u);
        if (!link.Exchange(link::CMD_DEVICE_INFO, challenge, 4, link::MSG_DEVICE_INFO,
                           answer.data(), answer.size())) {
            state.SkipWithError("no device information");
            return;
        }
        const firmware::TDeviceInfo info = firmware::DescrambleDeviceInfo(answer, 0x12345678u);
        firmware::FlashImage image;
        if (firmware::BuildFlashImageFromPayloads(firmware::ExecutablePayloads(RX350_APP_PATH),
                                                  link.ActiveProductId(), firmware::KeyOf(info),
                                                  image) != firmware::FlashImageFault::None) {
            state.SkipWithError("the carried image does not build");
            return;
        }
        link.SendCommand(link::CMD_ENTER_UPDATE, &firmware::kEnterUpdatePayload, 1);
        link.SendCommand(link::CMD_ENTER_UPDATE, &firmware::kEnterUpdatePayload, 1);

        const auto start = std::chrono::steady_clock::now();
        const firmware::TransferResult result = firmware::TransferFlashImage(
            std::span<const uint8_t, firmware::kFlashImageSize>(image.bytes.data(),
                                                                firmware::kFlashImageSize),
            image.size, info.SerialNumber,
            [&link](uint8_t command, const uint8_t* payload, int32_t length) {
                // The instrument restarts to check the image as soon as it has the end command,
                // so leaving right then is its answer, as the update operation takes it.
                const link::Outcome<> sent = link.SendCommand(command, payload, length);
                return sent.ok() || (command == link::CMD_FIRMWARE_DONE &&
                                     sent.error().fault == link::Fault::Departed);
            });
        const auto written = std::chrono::steady_clock::now();
        // The instrument restarts once it has taken and checked the last report.
        QElapsedTimer clock;
        clock.start();
        while (!departed && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const auto end = std::chrono::steady_clock::now();
        if (!result.complete || !departed) {
            state.SkipWithError("the transfer did not finish");
            return;
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        const uint32_t reports =
            result.blocksWritten * ReportsOf(firmware::kFirmwareBlockSize) + ReportsOf(1);
        state.SetIterationTime(seconds);
        state.counters["image_bytes"] = image.size;
        state.counters["blocks"] = result.blocksWritten;
        state.counters["reports"] = reports;
        state.counters["transfer_ms"] = seconds * 1000;
        state.counters["writes_done_ms"] =
            std::chrono::duration<double, std::milli>(written - start).count();
        if (paced) {
            state.counters["limit_ms"] = reports;
            state.counters["ratio_to_limit"] = seconds * 1000 / reports;
        }
    }
}

void BM_FirmwareTransferPaced1ms(benchmark::State& state) {
    RunTransfer(state, true);
}
void BM_FirmwareTransferUnpaced(benchmark::State& state) {
    RunTransfer(state, false);
}

}  // namespace

BENCHMARK(BM_FirmwareTransferPaced1ms)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirmwareTransferUnpaced)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return rx350::bench::RunWithApplication<QCoreApplication>(argc, argv);
}
