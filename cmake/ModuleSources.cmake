# Each folder of the module adds its sources with corvale_module_sources(); the top level then builds them
# once as the host bench's library (-m32, simulated platform) or as the objects of the IA32 image.
define_property(GLOBAL PROPERTY CORVALE_MODULE_SOURCES BRIEF_DOCS "module sources" FULL_DOCS "module sources")

define_property(GLOBAL PROPERTY CORVALE_SMALLEST_CODE_SOURCES BRIEF_DOCS "module sources built with -Oz"
                FULL_DOCS "module sources built with -Oz")

# corvale_module_sources([SMALLEST_CODE] Sources...): SMALLEST_CODE builds these sources with -Oz in place
# of -Os, in both builds alike (corvale_apply_smallest_code, where the two builds make their targets).
function(corvale_module_sources)
  cmake_parse_arguments(PARSE_ARGV 0 Module "SMALLEST_CODE" "" "")
  foreach(Source IN LISTS Module_UNPARSED_ARGUMENTS)
    get_filename_component(Absolute ${Source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY CORVALE_MODULE_SOURCES ${Absolute})
    if(Module_SMALLEST_CODE)
      set_property(GLOBAL APPEND PROPERTY CORVALE_SMALLEST_CODE_SOURCES ${Absolute})
    endif()
  endforeach()
endfunction()

function(corvale_apply_smallest_code)
  get_property(Sources GLOBAL PROPERTY CORVALE_SMALLEST_CODE_SOURCES)
  set_source_files_properties(${Sources} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS -Oz)
endfunction()

# Flags of freestanding module code, in both builds. The debug information names the sources relative to
# the repository's root and the compile folder as "." (the root), so that the same sources give the same
# bytes in any folder; debuggers find the sources from the root.
set(CORVALE_FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
    -fno-asynchronous-unwind-tables -fdebug-prefix-map=${CMAKE_SOURCE_DIR}/= -fdebug-compilation-dir=.
    -Wall -Wextra)

# The module library's code generation, one list for both builds: the host bench compiles the module's
# sources exactly as the image does, only the target triple differs (32-bit Linux there, COFF here).
# Non-PIC code, as the image has it; the host bench links its programs without PIE to match. No jump
# tables: each entry would be an absolute address in read-only data with a base relocation of its own.
set(CORVALE_MODULE_FLAGS
    ${CORVALE_FREESTANDING_FLAGS} -Os -mno-sse -mno-mmx -fno-pic -fno-jump-tables -ffunction-sections
    -fdata-sections -fstack-usage -Werror)

set(CORVALE_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/Include ${CMAKE_SOURCE_DIR}/Platform/Include)
# The headers that other modules include, relative to Include/, valid C99, C11 and C++20: the install gives
# them to integrators, and Tests/SharedHeaders compiles each alone in each language. With the PPIs and the
# table goes the PEI services table, through which a consumer locates the PPI.
set(CORVALE_SHARED_HEADERS BaseTypes.h Pi/PiHob.h Pi/PiPeiCis.h Ppi/AdapterPpi.h Guid/StaticPointerTable.h)
# The layouts of firmware files, volumes and TE images that only the PEI Foundation, the harness and the
# tools read; the module compiles none of them.
set(CORVALE_FIRMWARE_FORMATS_DIR ${CMAKE_SOURCE_DIR}/FirmwareFormats)
