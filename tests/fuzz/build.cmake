# Configures and builds the fuzz project with clang: cmake -DCLANGXX=... -DSOURCE_DIR=...
# -DBINARY_DIR=... -DRX350_SOURCE_DIR=... -DRX350_CORE_SOURCES=... -DGENERATOR=... -P build.cmake
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Release
        -DRX350_SOURCE_DIR=${RX350_SOURCE_DIR} -DRX350_CORE_SOURCES=${RX350_CORE_SOURCES}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 2 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the fuzz targets failed")
endif()
