// rx350-tool instrument list: every HID device both backends see, whether it is accepted as an
// instrument, and each instrument's serial number, which it gives in its identity answer. Real
// instruments are told apart by that serial: their node numbers change on every replug. Each
// instrument is owned only while it is asked; one that another copy owns is listed as occupied.
#include <QJsonArray>
#include <cstdio>
#include <filesystem>

#include "core/base/hex_text.h"
#include "core/base/text_columns.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "instrument_commands/instrument_bodies.h"

namespace rx350::tool {

namespace {

// Column 6 is the serial; it starts as "-" and is filled in only after the instrument has been
// asked.
constexpr size_t kColumns = 7;
using Row = std::array<std::string, kColumns>;

// One device kept from the listing pass for the probing pass: its JSON entry, its table row and
// its USB line travel together, so the three outputs stay in step when a device is dropped.
struct Listed {
    std::string path;
    bool accepted = false;
    QJsonObject entry;
    Row row;
    std::string usb;  // hidapi's USB texts, one line; empty when the device gives none
};

// Joins the non-empty texts with ", ", each as name "text": with only manufacturer "A" and serial
// "7" set the line is manufacturer "A", serial "7"; with none set it is empty and no USB line is
// printed.
std::string UsbLine(const platform::UsbStrings& strings) {
    std::string line;
    const auto add = [&](const char* name, const std::string& text) {
        if (text.empty()) return;
        line += (line.empty() ? "" : ", ") + std::string(name) + " \"" + text + "\"";
    };
    add("manufacturer", strings.manufacturer);
    add("product", strings.product);
    add("serial", strings.serialNumber);
    return line;
}

}  // namespace

int InstrumentList(Args& args, const InstrumentOptions& options, Report& report) {
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    // For "serial:NNN" this gives the serial to match; a malformed serial option throws a
    // UsageError before any device is touched.
    const std::optional<uint32_t> wantedSerial = SerialOfDeviceOption(options.devicePath);

    std::vector<Listed> listed;
    std::vector<std::string> problems;
    QStringList controllerProblems;
    {
        // The list is taken, and the link that took it gone, before any instrument is asked:
        // each question runs on a link of its own.
        link::InstrumentLink link;
        platform::HidController& controller = link.Controller();
        for (const auto& device : controller.Devices()) {
            // With no --device, or with serial:NNN, every device is kept, since a serial can only
            // be matched after asking; a plain path must match the whole path or just its file
            // name.
            const bool named =
                options.devicePath.empty() || wantedSerial ||
                device->Path() == options.devicePath ||
                std::filesystem::path(device->Path()).filename() == options.devicePath;
            if (!named) continue;
            Listed item;
            item.path = device->Path();
            const int inputLength = device->InputReportLength();
            item.accepted = link::InstrumentLink::IsInstrument(*device);
            QJsonObject& entry = item.entry;
            entry.insert(QStringLiteral("path"), QString::fromStdString(device->Path()));
            entry.insert(QStringLiteral("vendorId"), device->VendorId());
            entry.insert(QStringLiteral("productId"), device->ProductId());
            entry.insert(QStringLiteral("inputReportLength"), inputLength);
            entry.insert(QStringLiteral("backend"), device->IsVirtual() ? QStringLiteral("virtual")
                                                                        : QStringLiteral("hidraw"));
            entry.insert(QStringLiteral("instrument"), item.accepted);
            const platform::UsbStrings& strings = device->Strings();
            // Only hardware devices get the "usb" object in JSON; the text line below is built for
            // every device and printed only when it is not empty.
            if (!device->IsVirtual())
                entry.insert(QStringLiteral("usb"),
                             QJsonObject{{QStringLiteral("manufacturer"),
                                          QString::fromStdString(strings.manufacturer)},
                                         {QStringLiteral("product"),
                                          QString::fromStdString(strings.product)},
                                         {QStringLiteral("serialNumber"),
                                          QString::fromStdString(strings.serialNumber)}});
            item.usb = UsbLine(strings);
            // A device the controller could not open is still listed; its access error goes into
            // the entry and into the problem lines printed under the table.
            if (!device->AccessError().empty()) {
                entry.insert(QStringLiteral("problem"),
                             QString::fromStdString(device->AccessError()));
                problems.push_back(device->Path() + ": " + device->AccessError());
            }
            item.row = {device->Path(),
                        core::HexWord(device->VendorId(), 4),
                        core::HexWord(device->ProductId(), 4),
                        inputLength > 0 ? std::to_string(inputLength) : "?",
                        device->IsVirtual() ? "virtual" : "hidraw",
                        item.accepted ? "yes" : "no",
                        "-"};
            listed.push_back(std::move(item));
        }
        // Read before the block ends, because the link, and with it the controller, is destroyed
        // there.
        controllerProblems = controller.Problems();
    }

    QJsonArray devices;
    std::vector<Row> rows;
    std::vector<std::string> usbLines;
    // Second pass, with the listing link gone: only accepted instruments are asked, each on its
    // own link, owning the instrument only for the question.
    for (Listed& item : listed) {
        if (item.accepted) {
            const InstrumentProbe probe = ProbeInstrument(item.path);
            item.entry.insert(QStringLiteral("identity"), QString::fromStdString(probe.status));
            if (probe.serial) {
                item.entry.insert(QStringLiteral("serialNumber"),
                                  static_cast<qint64>(*probe.serial));
                item.entry.insert(QStringLiteral("serialText"),
                                  QString::fromStdString(SerialText(*probe.serial)));
                item.row[6] = SerialText(*probe.serial);
            } else {
                // Without a serial the column shows the status word instead, such as "occupied",
                // and the reason goes to the problem lines.
                item.row[6] = probe.status;
                problems.push_back(item.path + ": no serial number: " + probe.problem);
            }
            // With serial:NNN an instrument is dropped when its serial differs or could not be
            // read, since an empty optional never equals the wanted one; devices that are not
            // instruments are dropped just below.
            if (wantedSerial && probe.serial != wantedSerial) continue;
        } else if (wantedSerial) {
            continue;
        }
        devices.append(item.entry);
        rows.push_back(item.row);
        usbLines.push_back(item.usb);
    }
    report.Fields().insert(QStringLiteral("devices"), devices);

    if (rows.empty()) {
        // The empty-table message follows the --device form: none given, a serial asked for, or a
        // path that matched nothing.
        report.Line(options.devicePath.empty() ? "no HID devices"
                    : wantedSerial ? "no instrument reports serial " + SerialText(*wantedSerial)
                                   : "no HID device at " + options.devicePath);
    } else {
        const Row head = {"PATH", "VENDOR", "PRODUCT", "INPUT", "BACKEND", "INSTRUMENT", "SERIAL"};
        // Each width is the largest of the heading and every cell in terminal columns, not bytes,
        // so cells with wide characters still line up.
        std::array<int, kColumns> width{};
        for (size_t c = 0; c < head.size(); ++c) {
            width[c] = core::TerminalColumns(head[c]);
            for (const auto& row : rows)
                width[c] = std::max(width[c], core::TerminalColumns(row[c]));
        }
        auto line = [&](const Row& cells) {
            std::string text;
            for (size_t c = 0; c < cells.size(); ++c)
                text +=
                    c + 1 < cells.size() ? core::PadToColumns(cells[c], width[c] + 2) : cells[c];
            report.Line(text);
        };
        line(head);
        for (size_t i = 0; i < rows.size(); ++i) {
            line(rows[i]);
            if (!usbLines[i].empty()) report.Line("  USB: " + usbLines[i]);
        }
    }
    // Problems are part of the text report, yet the command still ends "ok" with exit 0;
    // controller problems go out only as notes.
    for (const std::string& problem : problems) report.Line("  " + problem);
    for (const QString& problem : controllerProblems) report.Note(problem.toStdString());
    return report.Finish("ok", kExitOk);
}

}  // namespace rx350::tool
