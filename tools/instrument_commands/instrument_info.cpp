// rx350-tool instrument info: the instrument's identity, read through the scrambled exchange.
#include <QJsonArray>
#include <cstdio>

#include "core/base/hex_text.h"
#include "core/firmware/device_info.h"
#include "instrument_commands/instrument_bodies.h"

namespace rx350::tool {

namespace {

// Versions come as a hundredfold integer: the quotient goes before the point and the remainder is
// padded to two digits, so 105 prints "1.05" and 1230 prints "12.30".
QString Version(uint32_t hundredfold) {
    return QStringLiteral("%1.%2")
        .arg(hundredfold / 100)
        .arg(hundredfold % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

int InstrumentInfo(Args& args, const InstrumentOptions& options, Report& report) {
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    CommandSession session(options);
    // The device is put among the report's fields before the read, so it is already there if
    // ReadDeviceInfo throws and the report is ended with the failure.
    report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
    const firmware::TDeviceInfo info = session.ReadDeviceInfo();

    QJsonObject json;
    json.insert(QStringLiteral("serialNumber"), static_cast<qint64>(info.SerialNumber));
    // Ten digits, zero-padded, the same as SerialText: serial 12345 prints "0000012345".
    json.insert(QStringLiteral("serialText"),
                QStringLiteral("%1").arg(info.SerialNumber, 10, 10, QLatin1Char('0')));
    json.insert(QStringLiteral("hardwareVersion"), Version(info.HardwareVersion));
    json.insert(QStringLiteral("biosVersion"), Version(info.BiosVersion));
    json.insert(QStringLiteral("firmwareVersion"), Version(info.FirmwareVersion));
    json.insert(QStringLiteral("firmwareChecksum"), static_cast<qint64>(info.FirmwareChecksum));
    QJsonArray key, words;
    for (int i = 0; i < 6; ++i) key.append(info.MiniMcuKeyWord(i));
    for (size_t i = 0; i < firmware::TDeviceInfo::kWordCount; ++i)
        words.append(static_cast<qint64>(info.Word(i)));
    json.insert(QStringLiteral("miniMcuKey"), key);
    json.insert(QStringLiteral("words"), words);
    report.Fields().insert(QStringLiteral("info"), json);

    // The information box's English text, then what the box does not show.
    report.Line(firmware::FormatDeviceInfo(info, 2));
    // Eight hexadecimal digits; a zero checksum is marked rather than left looking like a real
    // value.
    report.Line(" Checksum: " + core::HexWord(info.FirmwareChecksum, 8) +
                (info.FirmwareChecksum == 0 ? " (none reported)" : ""));
    report.Line("   Device: " + session.Path());
    // Serial 0 only earns a note on standard error; the command still finishes "ok" with exit 0.
    if (info.SerialNumber == 0)
        report.Note("the instrument reports serial number 0: its information counts as not read");
    return report.Finish("ok", kExitOk);
}

}  // namespace rx350::tool
