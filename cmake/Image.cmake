# The IA32 image: COFF objects from clang, linked by lld-link into a PE32 for the EFI boot service driver
# subsystem, with link maps and the DWARF split off into the debug file. The TE conversion happens in the
# host build, with the project's converter.
add_library(CorvaleObjects OBJECT ${CORVALE_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/Platform/Ia32/PortIo.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/PhysicalMemory.cpp ${CMAKE_SOURCE_DIR}/Platform/Ia32/Mm7.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/Idtr.cpp ${CMAKE_SOURCE_DIR}/Platform/Ia32/Pause.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/CompilerSupport.cpp)
target_include_directories(CorvaleObjects PRIVATE ${CORVALE_INCLUDE_DIRS})
# The DWARF describes the code that ships: compiling with it changes no instruction that the image would
# have without it, except where clang's call-frame bookkeeping (made whenever there is debug information, and
# then dropped for this target) steers a peephole step. Linkage names are left to the declarations, so that
# debuggers name functions as the source does.
set(CORVALE_IMAGE_DEBUG_FLAGS -g -gdwarf-4 -mllvm -dwarf-linkage-names=Abstract)
target_compile_options(CorvaleObjects PRIVATE ${CORVALE_MODULE_FLAGS} ${CORVALE_IMAGE_DEBUG_FLAGS})
# Zero-initialised globals are stored like any other data: a TE image runs where it lies, with no room
# past a section's bytes in the file for a zero-filled tail.
target_compile_options(CorvaleObjects PRIVATE -fno-zero-initialized-in-bss)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Link options for size: sections aligned to 8 bytes (the largest alignment of the module's data), in
# memory and in the file alike, so that every RVA stays its file offset with the least padding; the
# constants join the module's data in .data (read and write, never executed), so the image has one
# section header and one alignment gap fewer. .text stays read and execute only: no section is both
# writable and executable. The module's variables (section .vars) come last in .data: the link with
# DWARF adds an empty 4-byte-aligned table behind the constants (its MinGW mode's runtime relocation
# list), which would pad .data there when the constants end off a 4-byte boundary; before the variables
# both links pad alike.
set(CORVALE_SIZE_LINK_OPTIONS /align:8 /filealign:8 /merge:.rdata=.data /merge:.vars=.data)

# The order file (Tools/ImageLink/LinkOrder.py) keeps the functions in the order of the objects and sends the
# empty 4-byte-aligned .text section that opens each object behind them, so that no padding falls between
# two objects' code.
set(CORVALE_LINK_ORDER ${CMAKE_BINARY_DIR}/Corvale.order)
add_custom_command(
  OUTPUT ${CORVALE_LINK_ORDER}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/Tools/ImageLink/LinkOrder.py ${CORVALE_LINK_ORDER}
          $<TARGET_OBJECTS:CorvaleObjects>
  DEPENDS CorvaleObjects $<TARGET_OBJECTS:CorvaleObjects> ${CMAKE_SOURCE_DIR}/Tools/ImageLink/LinkOrder.py
  COMMAND_EXPAND_LISTS
  COMMENT "Listing the image's functions in link order")
list(APPEND CORVALE_SIZE_LINK_OPTIONS /order:@${CORVALE_LINK_ORDER})

# One link makes both products: Corvale.linked.efi holds the loaded sections and, behind them, the DWARF
# sections and a COFF symbol table. ImageSplit then writes the PE32 that becomes the TE image (Corvale.efi,
# laid out as a link without DWARF lays it out) and the debug file (Corvale.debug, ELF for gdb and
# llvm-symbolizer).
# The MinGW mode of lld-link is what keeps the linker's CodeView record of the debug information out of
# .rdata: it goes to .buildid, merged here into a debug section like the empty constructor lists that this
# mode adds. lld-link says that those two merges replace its own (.ctors=.rdata, .dtors=.rdata) and has no
# switch for that notice: Tools/ImageLink/LinkWithDwarf.py runs the link and drops exactly those two lines.
find_program(CORVALE_IMAGE_OBJDUMP NAMES llvm-objdump llvm-objdump-14 REQUIRED)
find_program(CORVALE_IMAGE_UNDNAME NAMES llvm-undname llvm-undname-14 REQUIRED)
set(CORVALE_LINKED ${CMAKE_BINARY_DIR}/Corvale.linked.efi)
set(CORVALE_EFI ${CMAKE_BINARY_DIR}/Corvale.efi)
set(CORVALE_DEBUG ${CMAKE_BINARY_DIR}/Corvale.debug)
set(CORVALE_MAP ${CMAKE_BINARY_DIR}/Corvale.map)
set(CORVALE_LLDMAP ${CMAKE_BINARY_DIR}/Corvale.lldmap)  # every input section with its object, for the size report
# The link's own maps; ImageSplit writes Corvale.map and Corvale.lldmap from them with the shipped addresses.
set(CORVALE_LINKED_MAP ${CMAKE_BINARY_DIR}/Corvale.linked.map)
set(CORVALE_LINKED_LLDMAP ${CMAKE_BINARY_DIR}/Corvale.linked.lldmap)
set(CORVALE_IMAGE_SPLIT ${CMAKE_SOURCE_DIR}/Tools/ImageSplit)
# The options of the image's layout, for the link and for the check link below alike.
set(CORVALE_LINK_OPTIONS /nologo /subsystem:efi_boot_service_driver /machine:x86 /entry:ModuleEntryPoint
    /nodefaultlib /driver ${CORVALE_SIZE_LINK_OPTIONS} /base:0 /opt:ref /opt:icf)
add_custom_command(
  OUTPUT ${CORVALE_LINKED} ${CORVALE_LINKED_MAP} ${CORVALE_LINKED_LLDMAP}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/Tools/ImageLink/LinkWithDwarf.py
          ${CORVALE_LLD_LINK} ${CORVALE_LINK_OPTIONS} /debug:dwarf -lldmingw /merge:.buildid=.debug_str /merge:.ctors=.debug_str /merge:.dtors=.debug_str
          /map:${CORVALE_LINKED_MAP} /lldmap:${CORVALE_LINKED_LLDMAP} /out:${CORVALE_LINKED} $<TARGET_OBJECTS:CorvaleObjects>
  DEPENDS CorvaleObjects $<TARGET_OBJECTS:CorvaleObjects> ${CORVALE_LINK_ORDER}
          ${CMAKE_SOURCE_DIR}/Tools/ImageLink/LinkWithDwarf.py
  COMMAND_EXPAND_LISTS
  COMMENT "Linking Corvale.linked.efi")
add_custom_command(
  OUTPUT ${CORVALE_EFI} ${CORVALE_DEBUG} ${CORVALE_MAP} ${CORVALE_LLDMAP}
  COMMAND ${Python3_EXECUTABLE} ${CORVALE_IMAGE_SPLIT}/ImageSplit.py --objdump ${CORVALE_IMAGE_OBJDUMP}
          --undname ${CORVALE_IMAGE_UNDNAME}
          --map ${CORVALE_LINKED_MAP} ${CORVALE_MAP} --lldmap ${CORVALE_LINKED_LLDMAP} ${CORVALE_LLDMAP}
          ${CORVALE_LINKED} ${CORVALE_EFI} ${CORVALE_DEBUG}
  DEPENDS ${CORVALE_LINKED} ${CORVALE_LINKED_MAP} ${CORVALE_LINKED_LLDMAP} ${CORVALE_IMAGE_SPLIT}/ImageSplit.py
          ${CORVALE_IMAGE_SPLIT}/LinkedImage.py
          ${CORVALE_IMAGE_SPLIT}/Elf32Writer.py ${CORVALE_IMAGE_SPLIT}/CallFrames.py
          ${CORVALE_IMAGE_SPLIT}/DwarfRebase.py
  COMMENT "Splitting the link into Corvale.efi and Corvale.debug")
# Not a product: the same objects linked without DWARF, which the image checks hold the TE image against
# (ImageChecks.TeAsLinkedWithoutDebugInformation).
set(CORVALE_NO_DWARF ${CMAKE_BINARY_DIR}/Corvale.nodwarf.efi)
add_custom_command(
  OUTPUT ${CORVALE_NO_DWARF}
  COMMAND ${CORVALE_LLD_LINK} ${CORVALE_LINK_OPTIONS} /debug:none /out:${CORVALE_NO_DWARF}
          $<TARGET_OBJECTS:CorvaleObjects>
  DEPENDS CorvaleObjects $<TARGET_OBJECTS:CorvaleObjects> ${CORVALE_LINK_ORDER}
  COMMAND_EXPAND_LISTS
  COMMENT "Linking Corvale.nodwarf.efi (for the image checks)")
add_custom_target(CorvaleEfi ALL DEPENDS ${CORVALE_EFI} ${CORVALE_DEBUG} ${CORVALE_NO_DWARF})

# The bare-metal harness that boots the TE image under QEMU.
add_subdirectory(Harness)
