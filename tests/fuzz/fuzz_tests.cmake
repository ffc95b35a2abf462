# Short fuzz runs in the test command. The fixture test fuzz.build configures and builds
# tests/fuzz with clang into <build>/fuzz (incrementally after the first run); then every target
# runs for RX350_FUZZ_SECONDS from its seeds. A longer run on demand:
#   <build>/fuzz/fuzz_NAME -max_total_time=600 <build>/fuzz/corpus/NAME tests/fuzz/corpus/NAME
option(RX350_FUZZ "Build the libFuzzer targets with clang and run each briefly in ctest" ON)
set(RX350_FUZZ_SECONDS 3 CACHE STRING "Seconds that each fuzz target runs in ctest")
find_program(RX350_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)

if(RX350_FUZZ AND RX350_CLANGXX)
    set(fuzz_source ${CMAKE_CURRENT_LIST_DIR})
    set(fuzz_binary ${PROJECT_BINARY_DIR}/fuzz)
    file(GENERATE OUTPUT ${fuzz_binary}/core_sources.txt
         CONTENT "$<JOIN:$<TARGET_PROPERTY:rx350_core,SOURCES>,\n>\n")
    file(GENERATE OUTPUT ${fuzz_binary}/core_includes.txt
         CONTENT "$<JOIN:$<TARGET_PROPERTY:rx350_core,INCLUDE_DIRECTORIES>,\n>\n")
    add_test(NAME fuzz.build COMMAND ${CMAKE_COMMAND}
        -DCLANGXX=${RX350_CLANGXX} -DGENERATOR=${CMAKE_GENERATOR}
        -DSOURCE_DIR=${fuzz_source} -DBINARY_DIR=${fuzz_binary}
        -DRX350_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DRX350_CORE_SOURCES=${fuzz_binary}/core_sources.txt
        -P ${fuzz_source}/build.cmake)
    set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP rx350_fuzz TIMEOUT 1800 LABELS fuzz)

    file(GLOB fuzz_targets CONFIGURE_DEPENDS ${fuzz_source}/*_fuzz.cpp)
    foreach(source ${fuzz_targets})
        get_filename_component(name ${source} NAME_WE)
        string(REGEX REPLACE "_fuzz$" "" name ${name})
        set(seeds "")
        if(IS_DIRECTORY ${fuzz_source}/corpus/${name})
            set(seeds ${fuzz_source}/corpus/${name})
        endif()
        add_test(NAME fuzz.${name} COMMAND ${fuzz_binary}/fuzz_${name}
            -max_total_time=${RX350_FUZZ_SECONDS} -seed=350 -rss_limit_mb=2048 -timeout=10
            -artifact_prefix=${fuzz_binary}/crash-${name}-
            ${fuzz_binary}/corpus/${name} ${seeds})
        set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED rx350_fuzz TIMEOUT 300)
        rx350_label_test(fuzz.${name} ${name} fuzz)
    endforeach()
endif()
