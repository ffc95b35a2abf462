// The records window over the million-result store that history_bench makes
// (build/bench/history-1m.sqlite): how long the window takes from being opened to its first
// page and counters painted, how long each kind of filter change takes to show its rows and
// counters, and the process's memory after all of it. The window's own clock runs from the
// filter change to both answers being shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_main.h"
#include "ui/records/records_model.h"
#include "ui/records/records_window.h"

using namespace rx350;

namespace {

QString MillionStorePath() {
    return QStringLiteral(RX350_BINARY_DIR) + "/bench/history-1m.sqlite";
}

double RssMib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

bool WaitRefreshed(records::RecordsWindow& window) {
    QSignalSpy refreshed(&window, &records::RecordsWindow::refreshed);
    return refreshed.wait(60000);
}

void BM_RecordsWindow(benchmark::State& state) {
    if (!QFile::exists(MillionStorePath())) {
        state.SkipWithError("no million-result store: run history_bench first");
        return;
    }
    for (auto _ : state) {
        state.counters["rss_before_mib"] = RssMib();
        QElapsedTimer clock;
        clock.start();
        records::RecordsWindow window(MillionStorePath());
        window.show();
        if (!WaitRefreshed(window)) state.SkipWithError("the window never showed its results");
        window.repaint();
        state.counters["first_paint_ms"] = static_cast<double>(clock.elapsed());

        // Each kind of filter, then back to everything: the median of five changes to it, as
        // other programs share the machine.
        const auto change = [&](const char* counter, const std::function<void()>& set) {
            set();
            std::vector<double> samples;
            for (int run = 0; run < 5; ++run) {
                window.Refresh();
                if (!WaitRefreshed(window)) state.SkipWithError("a filter never answered");
                window.repaint();
                samples.push_back(static_cast<double>(window.LastRefreshMs()));
            }
            std::sort(samples.begin(), samples.end());
            state.counters[counter] = samples[samples.size() / 2];
        };
        change("verdict_ng_ms", [&] { window.cbVerdict->setCurrentIndex(2); });
        change("station_ms", [&] { window.cbStation->setEditText(QStringLiteral("line-3")); });
        change("all_ms", [&] {
            window.cbVerdict->setCurrentIndex(0);
            window.cbStation->setEditText(window.cbStation->itemText(0));
        });
        change("lot_ms", [&] { window.edLot->setText(QStringLiteral("L57")); });
        change("serial_search_ms", [&] {
            window.edLot->clear();
            window.edSerial->setText(QStringLiteral("SN4242"));
        });
        // Texts of one or two characters, which the trigram index cannot serve: one that a few
        // percent of the serials hold, one that every serial holds and one that none holds.
        change("serial_search_short_ms", [&] { window.edSerial->setText(QStringLiteral("42")); });
        change("serial_search_every_ms", [&] { window.edSerial->setText(QStringLiteral("SN")); });
        change("serial_search_rare_ms", [&] { window.edSerial->setText(QStringLiteral("ZZ")); });
        window.edSerial->clear();
        window.Refresh();
        WaitRefreshed(window);

        // Scrolling through fifty pages.
        records::RecordsModel& model = *window.Model();
        QElapsedTimer scroll;
        scroll.start();
        for (int page = 0; page < 50 && model.canFetchMore({}); ++page) {
            const int before = model.rowCount();
            window.tvRecords->scrollToBottom();
            while (model.rowCount() == before)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            window.tvRecords->repaint();
        }
        state.counters["page_ms"] = static_cast<double>(scroll.elapsed()) / 50.0;
        state.counters["rss_mib"] = RssMib();
    }
}
BENCHMARK(BM_RecordsWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return rx350::bench::RunWithApplication<QApplication>(argc, argv);
}
