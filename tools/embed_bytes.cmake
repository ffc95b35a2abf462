# Writes a C++ source that carries a file's bytes as constant data:
#   cmake -DINPUT=file -DOUTPUT=out.cpp -DHEADER=dir/header.h -DNAMESPACE=ns -DNAME=Function
#         -P embed_bytes.cmake
# The source defines `std::span<const uint8_t> NAMESPACE::NAME()`, declared in HEADER.
foreach(var INPUT OUTPUT HEADER NAMESPACE NAME)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_bytes.cmake needs -D${var}=...")
    endif()
endforeach()

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(source ${INPUT} NAME)

file(WRITE ${OUTPUT}.tmp
"// Generated from ${source} by tools/embed_bytes.cmake; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
const uint8_t kBytes[${size} + 1] = {
    ${bytes}
};
}  // namespace

std::span<const uint8_t> ${NAME}() { return {kBytes, ${size}}; }

}  // namespace ${NAMESPACE}
")
# Only a changed source is rewritten, so an unchanged asset compiles nothing again.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
