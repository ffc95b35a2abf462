#!/usr/bin/env bash
# rx350-tool against the built program and against bad input.
# Usage: rx350_tool_test.sh TOOL RX350 SOURCE_DIR
set -uo pipefail
tool=$1 exe=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the tool; checks the exit status and, if given, a text the output must contain.
expect() {
    local status=$1 text=$2; shift 2
    local out
    out=$("$tool" "$@" 2>&1); local got=$?
    [[ $got -eq $status ]] || fail "rx350-tool $* exited $got, expected $status: $out"
    [[ -z $text || $out == *"$text"* ]] || fail "rx350-tool $* printed '$out', expected '$text'"
}

# The program carries six payloads, each the asset it came from.
expect 0 "6 payloads" payload list "$exe"
sources=(lang/lang_zh_cn.txt lang/lang_zh_tw.txt lang/lang_en.txt firmware/arm_0608.hex
         firmware/minimcu.hex firmware/arm_1608.hex)
for i in "${!sources[@]}"; do
    expect 0 "" payload extract "$exe" "$i" "$work/p$i"
    cmp -s "$work/p$i" "$src/assets/${sources[$i]}" || fail "payload $i differs from ${sources[$i]}"
done
expect 1 "no payload 6" payload extract "$exe" 6 "$work/p6"
expect 64 "NUMBER must be" payload extract "$exe" -1 "$work/p6"
expect 0 "" payload extract "$exe" 3 "$work/raw3" --raw
expect 0 "" decode "$work/raw3" "$work/dec3"
cmp -s "$work/dec3" "$src/assets/firmware/arm_0608.hex" || fail "raw payload 3 does not decode"

# Round trip, and what decode and hex say about bad input.
expect 0 "" encode "$src/assets/firmware/minimcu.hex" "$work/m.lzh"
expect 0 "" decode "$work/m.lzh" "$work/m.hex"
cmp -s "$work/m.hex" "$src/assets/firmware/minimcu.hex" || fail "encode/decode round trip"
head -c 9 "$work/m.lzh" > "$work/short.lzh"
expect 1 "too short" decode "$work/short.lzh" "$work/x"
expect 1 "cannot read" decode "$work/missing" "$work/x"
printf 'RX350 LZH\0\377\377\377\377' > "$work/huge.lzh"
expect 1 "more than this tool decodes" decode "$work/huge.lzh" "$work/x"

expect 0 "1484" hex flat "$src/assets/firmware/minimcu.hex" "$work/mini.bin"
[[ $(stat -c %s "$work/mini.bin") -eq 1484 ]] || fail "hex flat wrote the wrong size"
expect 0 "57344" hex arm "$src/assets/firmware/arm_0608.hex" "$work/arm.bin"
expect 0 "32768" hex arm "$src/assets/firmware/arm_0608.hex" "$work/arm.bin" --size 0x8000
printf ':0100000001FE\r\n' > "$work/noend.hex"
# A text without its end record is refused by name, and nothing is written.
expect 1 "noend.hex: not a valid Intel HEX text" hex flat "$work/noend.hex" "$work/noend.bin"
[[ ! -e $work/noend.bin ]] || fail "hex flat wrote a file for a text without its end record"
expect 64 "'arm' or 'flat'" hex thumb "$work/noend.hex" "$work/x"
expect 64 "--size must be" hex flat "$work/noend.hex" "$work/x" --size lots
# Sizes the instrument cannot hold are refused before anything is read.
expect 64 "--size must be 1 to 524288" hex flat "$src/assets/firmware/minimcu.hex" "$work/x" --size 0
expect 64 "--size must be 1 to 524288" hex flat "$src/assets/firmware/minimcu.hex" "$work/x" --size 4294967295
expect 64 "--size must be 1 to 524288" hex arm "$src/assets/firmware/arm_0608.hex" "$work/x" --size 0x80001
expect 0 "1" hex flat "$src/assets/firmware/minimcu.hex" "$work/x" --size 1
expect 0 "57344" hex arm "$src/assets/firmware/arm_0608.hex" "$work/x" --size 0x80000

# The flash image of the sample texts.
expect 0 "size 57344" image "$src/assets/firmware/arm_0608.hex" "$src/assets/firmware/minimcu.hex" "$work/image.bin" --key 1,2,3,4,5,6
[[ $(stat -c %s "$work/image.bin") -eq 57344 ]] || fail "image wrote the wrong size"
expect 0 "blocks 20" image "$src/assets/firmware/arm_0608.hex" "$src/assets/firmware/minimcu.hex" "$work/image.bin"
expect 1 "MiniMCU text" image "$src/assets/firmware/arm_0608.hex" "$work/noend.hex" "$work/x"
# A text with data outside its part of the image is refused, not cut.
{ sed '$d' "$src/assets/firmware/arm_0608.hex"; printf ':020000040808EA\r\n:0100000001FE\r\n:00000001FF\r\n'; } > "$work/armpast.hex"
expect 1 "打开ARM程序失败！ ($work/armpast.hex holds 1 data byte outside the flash image" image "$work/armpast.hex" "$src/assets/firmware/minimcu.hex" "$work/x"
{ sed '$d' "$src/assets/firmware/minimcu.hex"; printf ':010800005A9D\r\n:00000001FF\r\n'; } > "$work/minipast.hex"
expect 1 "打开MiniMCU程序失败！ ($work/minipast.hex holds 1 data byte outside the MiniMCU block" image "$src/assets/firmware/arm_0608.hex" "$work/minipast.hex" "$work/x"
expect 64 "six numbers" image "$src/assets/firmware/arm_0608.hex" "$src/assets/firmware/minimcu.hex" "$work/x" --key 1,2

# A copy of the program gets a seventh payload behind the six.
cp "$exe" "$work/copy"
expect 0 "payloads 6 to 6" payload append "$work/copy" "$src/assets/lang/lang_en.txt"
expect 0 "7 payloads" payload list "$work/copy"
[[ -x "$work/copy" ]] || fail "append lost the executable bit"
expect 1 "no payload table" payload list "$src/assets/lang/lang_en.txt"

# Help and usage.
for command in encode decode hex image "payload append" "payload list" "payload extract"; do
    expect 0 "usage: rx350-tool $command" $command --help
done
expect 0 "usage" --help
expect 64 "unknown command" frobnicate
expect 64 "unknown option" decode --fast a b
# Every group of commands lists its commands; with --json a wrong command line is one JSON
# document, like any other outcome.
expect 0 "rx350-tool instrument watch" instrument --help
expect 0 "rx350-tool history export" history --help
expect 0 "rx350-tool payload list" payload --help
expect 64 "needs one more word" history
expect 64 '"status": "usage"' history list --verdict maybe --json
expect 64 '"exitCode": 64' instrument frobnicate --json

echo "$failures failed"
[[ $failures -eq 0 ]]
