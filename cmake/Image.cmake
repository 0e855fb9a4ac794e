# The IA32 image: COFF objects from clang, linked by lld-link into a PE32 for the EFI boot service driver
# subsystem, with link maps and the DWARF split off into the debug file. The TE conversion happens in the
# host build, with the project's converter.
add_library(CorvaleObjects OBJECT ${CORVALE_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/Platform/Ia32/Mm7.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/CompilerSupport.cpp)
target_include_directories(CorvaleObjects PRIVATE ${CORVALE_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/Platform/Ia32/Include)
# The DWARF, with the compiler's call frames, describes the code that ships: both links take these same
# objects. Linkage names are left to the declarations, so that debuggers name functions as the source does.
set(CORVALE_IMAGE_DEBUG_FLAGS -g -gdwarf-4 -mllvm -dwarf-linkage-names=Abstract)
# The target again, after the flags cached when the folder was first configured: it wins over an older one.
target_compile_options(CorvaleObjects PRIVATE --target=${CORVALE_IMAGE_TARGET} ${CORVALE_MODULE_FLAGS}
                       ${CORVALE_IMAGE_DEBUG_FLAGS})
# Zero-initialised globals are stored like any other data: a TE image runs where it lies, with no room
# past a section's bytes in the file for a zero-filled tail.
target_compile_options(CorvaleObjects PRIVATE -fno-zero-initialized-in-bss)

# Link options for size: sections aligned to 8 bytes (the largest alignment of the module's data), in
# memory and in the file alike, so that every RVA stays its file offset with the least padding; the
# constants join the module's data in .data (read and write, never executed), so the image has one
# section header and one alignment gap fewer. .text stays read and execute only: no section is both
# writable and executable. /timestamp:0: the link's time stamps are 0, so that the same objects give the
# same bytes.
set(CORVALE_LINK_OPTIONS /nologo /subsystem:efi_boot_service_driver /machine:x86 /entry:ModuleEntryPoint
    /nodefaultlib /driver /align:8 /filealign:8 /merge:.rdata=.data /base:0 /opt:ref /opt:icf /timestamp:0)

# Two links of the same objects with the same options. Corvale.efi, the PE32 that becomes the TE image, is
# the plain link. Corvale.debug, the debug file, is the link with DWARF, as the linker writes it: its
# headers hold the debug sections' headers too, so its loaded sections lie a uniform offset above the
# shipped ones (and its .data ends with the linker's record of the debug information); the DWARF and the
# compiler's call frames describe the code at those addresses. gdb loads it with that offset
# (add-symbol-file -o); ImageChecks.DebugFileMatchesTe holds the two links against each other.
set(CORVALE_EFI ${CMAKE_BINARY_DIR}/Corvale.efi)
set(CORVALE_DEBUG ${CMAKE_BINARY_DIR}/Corvale.debug)
set(CORVALE_MAP ${CMAKE_BINARY_DIR}/Corvale.map)
set(CORVALE_LLDMAP ${CMAKE_BINARY_DIR}/Corvale.lldmap)  # every input section with its object, for the size report
add_custom_command(
  OUTPUT ${CORVALE_EFI} ${CORVALE_MAP} ${CORVALE_LLDMAP}
  COMMAND ${CORVALE_LLD_LINK} ${CORVALE_LINK_OPTIONS} /debug:none /map:${CORVALE_MAP} /lldmap:${CORVALE_LLDMAP}
          /out:${CORVALE_EFI} $<TARGET_OBJECTS:CorvaleObjects>
  DEPENDS CorvaleObjects $<TARGET_OBJECTS:CorvaleObjects>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking Corvale.efi")
add_custom_command(
  OUTPUT ${CORVALE_DEBUG}
  COMMAND ${CORVALE_LLD_LINK} ${CORVALE_LINK_OPTIONS} /debug:dwarf /out:${CORVALE_DEBUG}
          $<TARGET_OBJECTS:CorvaleObjects>
  DEPENDS CorvaleObjects $<TARGET_OBJECTS:CorvaleObjects>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking Corvale.debug, the same objects with DWARF")
add_custom_target(CorvaleEfi ALL DEPENDS ${CORVALE_EFI} ${CORVALE_DEBUG})

# The bare-metal harness that boots the TE image under QEMU.
add_subdirectory(Harness)
