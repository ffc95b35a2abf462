// rx350-tool instrument list: every HID device both backends see, and whether it is accepted as
// an instrument. Nothing is checked out and no lock is taken.
#include <QJsonArray>
#include <cstdio>
#include <filesystem>

#include "core/hex_text.h"
#include "core/text_columns.h"
#include "instrument/instrument_bodies.h"
#include "link/instrument_link.h"
#include "platform/hid_controller.h"

namespace rx350::tool {

namespace {}  // namespace

// Devices are filtered by --device, which may be a full path or only its file name. Each device
// kept goes both into the JSON array and into a text row of six cells.
int InstrumentList(Args& args, const InstrumentOptions& options, Report& report) {
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    link::InstrumentLink link;
    platform::HidController& controller = link.Controller();

    QJsonArray devices;
    std::vector<std::array<std::string, 6>> rows;
    std::vector<std::string> problems;
    for (const auto& device : controller.Devices()) {
        const bool named = options.devicePath.empty() || device->Path() == options.devicePath ||
                           std::filesystem::path(device->Path()).filename() == options.devicePath;
        if (!named) continue;
        // A length of 0 or less is shown as "?" in the text row but given as it is in the JSON.
        const int inputLength = device->InputReportLength();
        const bool accepted = link::InstrumentLink::IsInstrument(*device);
        QJsonObject entry;
        entry.insert(QStringLiteral("path"), QString::fromStdString(device->Path()));
        entry.insert(QStringLiteral("vendorId"), device->VendorId());
        entry.insert(QStringLiteral("productId"), device->ProductId());
        entry.insert(QStringLiteral("inputReportLength"), inputLength);
        entry.insert(QStringLiteral("backend"),
                     device->IsVirtual() ? QStringLiteral("virtual") : QStringLiteral("hidraw"));
        entry.insert(QStringLiteral("instrument"), accepted);
        // An access problem becomes the device's JSON "problem" and is also printed under the
        // table.
        if (!device->AccessError().empty()) {
            entry.insert(QStringLiteral("problem"), QString::fromStdString(device->AccessError()));
            problems.push_back(device->Path() + ": " + device->AccessError());
        }
        devices.append(entry);
        rows.push_back({device->Path(), core::HexWord(device->VendorId(), 4),
                        core::HexWord(device->ProductId(), 4),
                        inputLength > 0 ? std::to_string(inputLength) : "?",
                        device->IsVirtual() ? "virtual" : "hidraw", accepted ? "yes" : "no"});
    }
    report.Fields().insert(QStringLiteral("devices"), devices);

    if (rows.empty()) {
        report.Line(options.devicePath.empty() ? "no HID devices"
                                               : "no HID device at " + options.devicePath);
    } else {
        const std::array<std::string, 6> head = {"PATH",  "VENDOR",  "PRODUCT",
                                                 "INPUT", "BACKEND", "INSTRUMENT"};
        // Each column is as wide as its widest cell, header included, counted in terminal columns,
        // so wide characters count by the space they take.
        std::array<int, 6> width{};
        for (size_t c = 0; c < head.size(); ++c) {
            width[c] = core::TerminalColumns(head[c]);
            for (const auto& row : rows)
                width[c] = std::max(width[c], core::TerminalColumns(row[c]));
        }
        auto line = [&](const std::array<std::string, 6>& cells) {
            std::string text;
            for (size_t c = 0; c < cells.size(); ++c)
                text +=
                    c + 1 < cells.size() ? core::PadToColumns(cells[c], width[c] + 2) : cells[c];
            report.Line(text);
        };
        line(head);
        for (const auto& row : rows) line(row);
    }
    for (const std::string& problem : problems) report.Line("  " + problem);
    // The controller's own problems go to standard error as notes, not into the table.
    for (const QString& problem : controller.Problems()) report.Note(problem.toStdString());
    // Finishes "ok" even when no device was found or some could not be opened.
    return report.Finish("ok", kExitOk);
}

}  // namespace rx350::tool
