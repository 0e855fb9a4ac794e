# The host bench: the module's sources built as 32-bit Linux code over the simulated platform, with
# GoogleTest built for the same target from the system's sources, the stand-ins, the tools, the tests and
# the image. Everything here is compiled by clang (chosen in the top-level CMakeLists.txt), the compiler
# of the image; the module library takes the image's code-generation flags (CORVALE_MODULE_FLAGS).
enable_language(C)  # the consumer written in C (Bench/Peers)
enable_testing()
include(GoogleTest)
include(ExternalProject)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the host bench is built with clang, the image's compiler (found ${CMAKE_CXX_COMPILER_ID})")
endif()
set(CORVALE_HOST_TARGET --target=i686-linux-gnu)
add_compile_options(${CORVALE_HOST_TARGET})
# Debug information in the version that the system's valgrind (the benchmark's counter) reads.
add_compile_options(-gdwarf-4)
add_link_options(${CORVALE_HOST_TARGET} -no-pie)

include(${CMAKE_SOURCE_DIR}/cmake/Sanitize.cmake)

add_library(SimulatedPlatform STATIC ${CMAKE_SOURCE_DIR}/Platform/Simulated/SimulatedMachine.cpp
                                     ${CMAKE_SOURCE_DIR}/Platform/Simulated/PlatformOperations.cpp)
target_include_directories(SimulatedPlatform PUBLIC ${CORVALE_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/Platform/Simulated
                                                    ${CMAKE_SOURCE_DIR}/Platform/Simulated/Include)

add_library(CorvaleModule STATIC ${CORVALE_MODULE_SOURCES})
target_include_directories(CorvaleModule PUBLIC ${CORVALE_INCLUDE_DIRS})
target_compile_options(CorvaleModule PRIVATE ${CORVALE_MODULE_FLAGS} -g)
target_link_libraries(CorvaleModule PUBLIC SimulatedPlatform)

set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built for the host target here")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# corvale_host_test(Name Sources... [LIBRARIES Libraries...]) adds a GoogleTest program run by CTest.
function(corvale_host_test Name)
  cmake_parse_arguments(PARSE_ARGV 1 Test "" "" "LIBRARIES")
  add_executable(${Name} ${Test_UNPARSED_ARGUMENTS})
  target_link_libraries(${Name} PRIVATE ${Test_LIBRARIES} CorvaleModule SimulatedPlatform GTest::gtest_main
                                        GTest::gmock)
  target_compile_options(${Name} PRIVATE -O1 -g -Wall -Wextra)
  gtest_discover_tests(${Name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES ${CORVALE_TEST_DISCOVERY})
  set_property(GLOBAL APPEND PROPERTY CORVALE_HOST_TESTS ${Name})  # for the check that tested code ships
endfunction()

# The build's products, named here for the tests that read them (the sanitizer build's tests read the
# main build's: CORVALE_PRODUCTS_DIR).
set(CORVALE_FILE_GUID DBB6BF53-2360-4F01-9D10-E8041668EE0C)
include(${CMAKE_SOURCE_DIR}/cmake/ModuleVersion.cmake)
set(CORVALE_DEPEX "TRUE END")
if(NOT CORVALE_PRODUCTS_DIR)
  set(CORVALE_PRODUCTS_DIR ${CMAKE_BINARY_DIR})
endif()
set(CORVALE_FFS ${CORVALE_PRODUCTS_DIR}/Corvale.ffs)
set(CORVALE_FV ${CORVALE_PRODUCTS_DIR}/Corvale.fv)

add_subdirectory(PeiFoundation)
add_subdirectory(Bench)
add_subdirectory(Tools)
add_subdirectory(Tests)
if(CORVALE_SANITIZE)
  add_subdirectory(Fuzz)
  return()  # the sanitizer build holds no image, no benchmarks and no checks of the image
endif()
add_subdirectory(Benchmarks)

# The image, cross-built by a second configuration of this same tree, then converted to TE here.
ExternalProject_Add(CorvaleImageBuild
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/image
  CMAKE_ARGS -DCORVALE_IMAGE=ON -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/Ia32ImageToolchain.cmake
             -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/image/Corvale.efi ${CMAKE_BINARY_DIR}/image/Corvale.map
                   ${CMAKE_BINARY_DIR}/image/Corvale.lldmap ${CMAKE_BINARY_DIR}/image/Harness/CorvaleHarness.bin
                   ${CMAKE_BINARY_DIR}/image/Corvale.debug)

set(CORVALE_EFI ${CMAKE_BINARY_DIR}/image/Corvale.efi)
set(CORVALE_MAP ${CMAKE_BINARY_DIR}/image/Corvale.map)
set(CORVALE_LLDMAP ${CMAKE_BINARY_DIR}/image/Corvale.lldmap)
set(CORVALE_TE ${CMAKE_BINARY_DIR}/Corvale.te)
# The debug file, the same objects linked with DWARF, goes beside the TE image it describes, and beside
# it the offset of its sections above the TE image's RVAs (Corvale.debug.offset), which the gdb session
# and the fault report read.
set(CORVALE_DEBUG ${CMAKE_BINARY_DIR}/Corvale.debug)
set(CORVALE_DEBUG_OFFSET ${CORVALE_DEBUG}.offset)
add_custom_command(
  OUTPUT ${CORVALE_TE} ${CORVALE_DEBUG} ${CORVALE_DEBUG_OFFSET}
  COMMAND TeConvert ${CORVALE_EFI} ${CORVALE_TE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/image/Corvale.debug ${CORVALE_DEBUG}
  COMMAND DebugFileOffset ${CORVALE_DEBUG} ${CORVALE_TE} ${CORVALE_DEBUG_OFFSET}
  DEPENDS CorvaleImageBuild TeConvert DebugFileOffset ${CORVALE_EFI} ${CMAKE_BINARY_DIR}/image/Corvale.debug
  COMMENT "Converting Corvale.efi to Corvale.te, with Corvale.debug and its offset beside it")
add_custom_target(CorvaleTe ALL DEPENDS ${CORVALE_TE} ${CORVALE_DEBUG_OFFSET})

# The module as an integrator takes it: its PEIM file, and a volume holding that file. The file asks for
# the alignment of the image's sections (8 bytes, raised to 16, the file's next alignment) and a raw
# section before the TE section puts the image's base on that boundary, so that the one file runs both
# loaded and in place, wherever a volume puts it.
add_custom_command(
  OUTPUT ${CORVALE_FFS}
  COMMAND FfsBuild file --name ${CORVALE_FILE_GUID} --te ${CORVALE_TE} --depex ${CORVALE_DEPEX} --ui Corvale
          --version ${CORVALE_VERSION} --build-number ${CORVALE_BUILD_NUMBER} --align 8 -o ${CORVALE_FFS}
  DEPENDS FfsBuild ${CORVALE_TE} CorvaleTe
  VERBATIM
  COMMENT "Making the PEIM file Corvale.ffs")
add_custom_command(
  OUTPUT ${CORVALE_FV}
  COMMAND FfsBuild volume --size 0x10000 --block-size 0x1000 -o ${CORVALE_FV} ${CORVALE_FFS}
  DEPENDS FfsBuild ${CORVALE_FFS}
  VERBATIM
  COMMENT "Making the firmware volume Corvale.fv")
add_custom_target(CorvaleFfs ALL DEPENDS ${CORVALE_FFS} ${CORVALE_FV})

add_subdirectory(ImageChecks)
add_subdirectory(Tools/ImageReport)
include(cmake/Install.cmake)
include(cmake/FlashImage.cmake)
