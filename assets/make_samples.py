#!/usr/bin/env python3
"""Writes the sample payload sources that the build appends to rx350:

  assets/lang/lang_zh_cn.txt   payload 0, language list, Simplified Chinese (code page 936)
  assets/lang/lang_zh_tw.txt   payload 1, language list, Traditional Chinese (code page 950)
  assets/lang/lang_en.txt      payload 2, language list, English
  assets/firmware/arm_0608.hex payload 3, ARM program for product 0x0608 (Intel HEX)
  assets/firmware/minimcu.hex  payload 4, MiniMCU program (Intel HEX, flat addresses)
  assets/firmware/arm_1608.hex payload 5, ARM program for product 0x1608 (Intel HEX)
  assets/firmware/minimcu_default.bin  the default MiniMCU block (2048 bytes) that the program
                               carries; the text of payload 4 is read over it

The firmware texts are stand-ins with the shape of the real ones: code-like bytes from a fixed
pseudo-random sequence, a vector table, a version string, CR LF line ends, 16-byte data records,
an extended linear address record, a start address record and the end record. The output is the
same byte for byte on every run and every Python 3 version.
"""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent


class XorShift32:
    """A tiny generator of our own, so the output never depends on Python's random module."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x


def record(record_type, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, record_type]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_text(image, base, start_address=None):
    """Intel HEX for `image` placed at linear address `base`, 16 data bytes per record."""
    lines, upper = [], None
    for offset in range(0, len(image), 16):
        linear = base + offset
        if linear >> 16 != upper:
            upper = linear >> 16
            if base or upper:
                lines.append(record(4, 0, upper.to_bytes(2, "big")))
        lines.append(record(0, linear & 0xFFFF, image[offset:offset + 16]))
    if start_address is not None:
        lines.append(record(5, 0, start_address.to_bytes(4, "big")))
    lines.append(record(1, 0, b""))
    return "\r\n".join(lines) + "\r\n"


def thumb_code(rng, size):
    """Bytes that compress like compiled Thumb code: a few opcode shapes, varied registers."""
    shapes = [0x4600, 0x6800, 0x6000, 0x2000, 0x3000, 0xB500, 0xBD00, 0xF000, 0x4770, 0xE000,
              0xD000, 0x1C00, 0x0000, 0x4800]
    out = bytearray()
    while len(out) < size:
        word = (shapes[rng.next() % len(shapes)] | (rng.next() & 0x00FF)) & 0xFFFF
        out += word.to_bytes(2, "little")
        if rng.next() % 23 == 0:  # a literal pool entry
            out += (0x20000000 | (rng.next() & 0x3FFC)).to_bytes(4, "little")
    return out[:size]


def arm_image(product, code_size, seed):
    """The part of the ARM image from 0x08004000 on (the boot loader below is never sent)."""
    rng = XorShift32(seed)
    image = bytearray()
    # Vector table: initial stack pointer, then handlers in the code area (Thumb bit set).
    image += (0x20005000).to_bytes(4, "little")
    for _ in range(47):
        image += (0x08004400 + (rng.next() & 0x3FFE) | 1).to_bytes(4, "little")
    image += bytes(0x200 - len(image))
    # 0x4200: length and checksum fields, filled in by the program before the transfer.
    image += bytes(8)
    version = f"RX-350 ARM firmware 2.3.1 for USB product 0x{product:04X}\0".encode("ascii")
    image += version + bytes(-len(version) % 4)
    image += thumb_code(rng, 0x4000 - len(image))
    # 0x8000-0x87FF: room for the MiniMCU block, which the program writes over it.
    image += b"\xFF" * 0x800
    image += thumb_code(rng, code_size - len(image))
    return bytes(image)


def minimcu_default_block():
    """Erased flash (0xFF) with an identifying tail, as a MiniMCU without its program holds."""
    tail = b"RX-350 MiniMCU default block\0"
    block = bytearray(b"\xFF" * 2048)
    block[2048 - 64:2048 - 64 + len(tail)] = tail
    return bytes(block)


def minimcu_image():
    rng = XorShift32(0x4D434D31)
    opcodes = [0x74, 0x75, 0xE5, 0xF5, 0x90, 0xE0, 0xF0, 0x12, 0x80, 0x60, 0x70, 0x22, 0xA3]
    image = bytearray(b"\x02\x00\x30")  # LJMP to the start code
    image += bytes(0x30 - len(image))
    while len(image) < 0x5C0:
        op = opcodes[rng.next() % len(opcodes)]
        image += bytes([op, rng.next() & 0xFF]) if op != 0x22 else bytes([op])
    image = image[:0x5C0] + b"MiniMCU 1.4\0"
    return bytes(image)


LANGUAGE_LISTS = {
    "lang_zh_cn.txt": ("gbk", [
        "[Language]", "Name=简体中文", "Index=0", "[Strings]", "Test=测试", "Settings=设置",
        "Data=数据", "Production=量产", "Protocol=协议", "Calibration=零点校准", "Menu=菜单",
        "Language=语言", "DeviceInfo=仪器信息", "UpdateFirmware=更新仪器固件程序", "About=关于",
        "Connected=仪器已连接", "NotConnected=仪器未连接",
    ]),
    "lang_zh_tw.txt": ("big5", [
        "[Language]", "Name=繁體中文", "Index=1", "[Strings]", "Test=測試", "Settings=設置",
        "Data=數據", "Production=量產", "Protocol=協議", "Calibration=零點校準", "Menu=菜單",
        "Language=語言", "DeviceInfo=儀器信息", "UpdateFirmware=更新儀器固件程序", "About=關於",
        "Connected=儀器已連接", "NotConnected=儀器未連接",
    ]),
    "lang_en.txt": ("ascii", [
        "[Language]", "Name=English", "Index=2", "[Strings]", "Test=Test", "Settings=Settings",
        "Data=Data", "Production=Production", "Protocol=Protocol", "Calibration=Zero calibration",
        "Menu=Menu", "Language=Language", "DeviceInfo=Instrument information",
        "UpdateFirmware=Update instrument firmware", "About=About",
        "Connected=Instrument connected", "NotConnected=Instrument not connected",
    ]),
}


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    print(f"wrote {path.relative_to(ROOT.parent)} ({len(data)} bytes)")


def main():
    for name, (codec, lines) in LANGUAGE_LISTS.items():
        write(ROOT / "lang" / name, ("\r\n".join(lines) + "\r\n").encode(codec))
    arm_base = 0x08004000
    for product, size, seed in ((0x0608, 0xA000, 0x0608), (0x1608, 0xB800, 0x1608)):
        image = arm_image(product, size, seed)
        text = hex_text(image, arm_base, start_address=arm_base + 0x401)
        write(ROOT / "firmware" / f"arm_{product:04x}.hex", text.encode("ascii"))
    write(ROOT / "firmware" / "minimcu.hex", hex_text(minimcu_image(), 0).encode("ascii"))
    write(ROOT / "firmware" / "minimcu_default.bin", minimcu_default_block())


if __name__ == "__main__":
    main()
