# The sanitizer build: the host bench configured a second time, in build/sanitize, with AddressSanitizer
# and UBSan on every object (-fno-sanitize-recover=all: the first report ends the program, so it fails its
# test) and the coverage that libFuzzer needs; beside the host tests it builds the fuzz targets of Fuzz/.
# The main build configures it as an external project, like the image, and CTest runs its tests with
# the others: the host tests as Sanitize.* (label sanitize), the fuzz targets as Fuzz.* (label fuzz).
# The boots under QEMU and the checks of the image are not repeated there.
set(CORVALE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

if(CORVALE_SANITIZE)
  add_compile_options(${CORVALE_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${CORVALE_SANITIZE_FLAGS})
  # What gtest_discover_tests adds to every host test of this build.
  set(CORVALE_TEST_DISCOVERY TEST_PREFIX Sanitize. PROPERTIES LABELS sanitize)
  return()
endif()

set(CORVALE_TEST_DISCOVERY)
set(CORVALE_SANITIZE_BUILD ${CMAKE_BINARY_DIR}/sanitize)
ExternalProject_Add(CorvaleSanitizeBuild
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CORVALE_SANITIZE_BUILD}
  CMAKE_ARGS -DCORVALE_SANITIZE=ON -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCORVALE_PRODUCTS_DIR=${CMAKE_BINARY_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# The sanitizer build's tests join this build's CTest run.
file(WRITE ${CMAKE_BINARY_DIR}/SanitizeTests.cmake
     "if(EXISTS \"${CORVALE_SANITIZE_BUILD}/CTestTestfile.cmake\")\n  subdirs(\"${CORVALE_SANITIZE_BUILD}\")\nendif()\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/SanitizeTests.cmake)

# `cmake --build build --target fuzz-long`: every fuzz target for CORVALE_FUZZ_SECONDS (default 60) each,
# growing a corpus in CORVALE_FUZZ_CORPUS (default build/sanitize/Fuzz/corpus), outside the source tree.
add_custom_target(fuzz-long
  COMMAND ${CMAKE_COMMAND} --build ${CORVALE_SANITIZE_BUILD} --target fuzz-long
  DEPENDS CorvaleSanitizeBuild
  USES_TERMINAL)
