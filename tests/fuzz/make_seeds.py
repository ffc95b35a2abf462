#!/usr/bin/env python3
"""Writes the seed corpora of message_stream, settings_answer, device_info and report_descriptor
into tests/fuzz/corpus/. The seeds are committed; run this again only to change them."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def record(body, repeat=0):
    """One fuzz record: the repeat byte and a 64-byte report body."""
    body = bytes(body)[:64]
    return bytes([repeat]) + body + bytes(64 - len(body))


def message(mtype, payload, checksum=None):
    if checksum is None:
        checksum = sum(payload) & 0xFFFFFFFF
    out = record(b"\xAA" * 4 + b"\x55" * 4 + struct.pack("<III", len(payload), checksum, mtype))
    chunks = [payload[i:i + 64] for i in range(0, len(payload), 64)] or [b""]
    for chunk in chunks:
        out += record(chunk)
    return out


def test_result(size=172):
    r = bytearray(172)
    struct.pack_into("<H", r, 0, size)
    struct.pack_into("<10i", r, 4, 1, 100, 0, 300, 4500, 1, 1, 1, 1, 3)
    r[44:48] = bytes([1, 1, 0, 1])
    struct.pack_into("<8i", r, 76, 23, 21, 118, 121, 2, 1, 4960, 12)
    struct.pack_into("<i", r, 108, 11)
    r[112] = 0x77
    r[113:123] = bytes(range(0x76, 0x80))
    r[124] = 0x79
    r[125:137] = b"C07K4LMPF9TT"
    r[148] = 0x7B
    r[149:163] = b"DLC7231A0CKGQF"
    return bytes(r)


def settings_record():
    words = [0, 0, 1, 100, 0, 300, 4500, 1, 1, 1, 1, 3, 0, 150, 0, 500]
    reserved = struct.pack("<5I", 0x11223344, 0xA5A5A5A5, 1, 0xFFFFFFFF, 0x80706050)
    return struct.pack("<16i", *words) + reserved + struct.pack("<i", 2)


def calibration(verdict=1):
    c = bytearray(76)
    c[48:52] = bytes([0, 5, 3, 0])
    c[59] = verdict
    struct.pack_into("<4i", c, 60, 12, 150, -5, 0)
    return bytes(c)


# message_stream: one message of every type, then the awkward ones.
ms = {
    "text.bin": message(3, "V1.0 测试".encode("gbk") + b"\0trailing"),
    "result.bin": message(4, test_result()),
    "result_171.bin": message(4, test_result(171)[:171]),
    "console22.bin": message(5, b"\x75ABCD\0" + bytes(16)),
    "console3.bin": message(5, b"\x75\x01\xA2"),
    "settings.bin": message(6, settings_record()),
    "voltage.bin": message(7, struct.pack("<i", 5020)),
    "diagnostics.bin": message(8, struct.pack("<7i", 0x1F, 5020, -50, 123, 4987, 0, -3500)),
    "calibration.bin": message(9, calibration()),
    "started.bin": message(10, b""),
    "raw.bin": message(11, b"\x01\xAB"),
    "info.bin": message(17, bytes(range(36))),
    "bad_checksum.bin": message(4, test_result(), checksum=(sum(test_result()) + 1) & 0xFFFFFFFF),
    "header_as_payload.bin": message(11, (b"\xAA" * 4 + b"\x55" * 4) * 8),
    # 200001 bytes declared: 3125 data reports, then the next header is seen again.
    "oversize.bin": record(b"\xAA" * 4 + b"\x55" * 4 + struct.pack("<III", 200001, 0, 4))
    + record(b"\x01" * 64, 0xFB) + record(b"\x02" * 64, 0xF0 + 10) + record(b"\x03" * 64, 0xF0 + 5) + record(b"\x06" * 64, 0xF0 + 4)
    + record(b"\x04" * 64, 0xF0 + 2) + record(b"\x05" * 64) + message(7, struct.pack("<i", 5000)),
    "every_type.bin": b"".join(
        message(t, bytes((t * 7 + i) & 0xFF for i in range(n)))
        for t, n in [(3, 5), (4, 172), (5, 22), (6, 88), (7, 4), (8, 28), (9, 76), (10, 0), (11, 70), (17, 36), (99, 1)]),
}
for name, data in ms.items():
    write("message_stream", name, data)

# settings_answer: an even first byte and an answer, or an odd one and typed texts.
write("settings_answer", "record.bin", b"\x00" + settings_record())
write("settings_answer", "extremes.bin", b"\x00" + struct.pack("<22i", *([2**31 - 1, -2**31] * 11)))
write("settings_answer", "short.bin", b"\x00" + settings_record()[:87])
write("settings_answer", "typed.bin", b"\x01" + b"\0".join([b"1.00", b"12.3", b"30", b"3", b"1,5", b" 0.29 ", b"2.5E1", b"10"]) + b"\0" + bytes([1, 0, 1, 2, 0, 1, 2, 25, 2]))
write("settings_answer", "typed_bad.bin", b"\x01" + b"\0".join([b"abc", b"", b"-0", b"1e400", b"+.", b"11", b"1.239", b"-1"]) + b"\0" + bytes([0] * 9))

# settings_form: an even first byte and a form given back, or an odd one and a record.
write("settings_form", "form.bin", b"\x00" + """# rx350 settings
Language = 0
CableType = 1  # ordinary
AppleShield = 有
AppleImp = 1.50
AppleDpDmResMin = 12.34
AppleDpDmResMax = 40
AppleStandbyVoltage = 免测
ChipVersion = 1
ChipCode = 2
Msn = 0
Asn = 1
AppleTryCount = 3
GeneralShield = 连GND
GeneralImp = 0.8
GeneralDpDmResMin = 0.05
GeneralDpDmResMax = 99.99
GeneralTryCount = 10
# Reserved = a0 a1 a2 a3
""".encode())
write("settings_form", "broken.bin", b"\x00AppleImp = 1\nAppleImp = 2\nNoEquals\nUnknown = 3\n")
write("settings_form", "record.bin", b"\x01" + settings_record())

# device_info: challenge, then the 36-byte answer.
write("device_info", "answer.bin", struct.pack("<I", 0x12345678) + bytes(range(36)))
write("device_info", "bias.bin", struct.pack("<I", 0) + struct.pack("<9I", *([0x5D3A96C7] * 9)))
write("device_info", "max.bin", struct.pack("<I", 0xFFFFFFFF) + b"\xFF" * 36)

# report_descriptor: the instrument's shape, report IDs, push/pop and a long item.
write("report_descriptor", "vendor64.bin", bytes([
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0]))
write("report_descriptor", "keyboard_ids.bin", bytes([
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
    0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x85, 0x02, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0x85, 0x03, 0x75, 0x08,
    0x96, 0x64, 0x00, 0xB1, 0x02, 0xC0]))
write("report_descriptor", "push_pop_long.bin", bytes([
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x20, 0xA4,
    0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xB4, 0xFE, 0x03, 0x10, 0x81, 0x02, 0x81,
    0x81, 0x02, 0xC0]))
write("report_descriptor", "huge_count.bin", bytes([0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02]))
