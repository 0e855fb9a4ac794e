# The IA32 image: COFF objects from clang, linked by lld-link into Corvale.efi (PE32, EFI boot service
# driver) with a link map. The TE conversion happens in the host build, with the project's converter.
add_library(CorvaleObjects OBJECT ${CORVALE_MODULE_SOURCES} ${CMAKE_SOURCE_DIR}/Platform/Ia32/PortIo.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/PhysicalMemory.cpp ${CMAKE_SOURCE_DIR}/Platform/Ia32/Mm7.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/Idtr.cpp ${CMAKE_SOURCE_DIR}/Platform/Ia32/Pause.cpp
            ${CMAKE_SOURCE_DIR}/Platform/Ia32/CompilerSupport.cpp)
target_include_directories(CorvaleObjects PRIVATE ${CORVALE_INCLUDE_DIRS})
target_compile_options(CorvaleObjects PRIVATE ${CORVALE_MODULE_FLAGS})

set(CORVALE_EFI ${CMAKE_BINARY_DIR}/Corvale.efi)
set(CORVALE_MAP ${CMAKE_BINARY_DIR}/Corvale.map)
set(CORVALE_LLDMAP ${CMAKE_BINARY_DIR}/Corvale.lldmap)  # every input section with its object, for the size report
add_custom_command(
  OUTPUT ${CORVALE_EFI} ${CORVALE_MAP} ${CORVALE_LLDMAP}
  COMMAND ${CORVALE_LLD_LINK} /nologo /subsystem:efi_boot_service_driver /machine:x86 /entry:ModuleEntryPoint
          /nodefaultlib /driver /align:32 /filealign:32 /base:0 /opt:ref /opt:icf /debug:none
          /map:${CORVALE_MAP} /lldmap:${CORVALE_LLDMAP} /out:${CORVALE_EFI} $<TARGET_OBJECTS:CorvaleObjects>
  DEPENDS CorvaleObjects $<TARGET_OBJECTS:CorvaleObjects>
  COMMAND_EXPAND_LISTS
  COMMENT "Linking Corvale.efi")
add_custom_target(CorvaleEfi ALL DEPENDS ${CORVALE_EFI})

# The bare-metal harness that boots the TE image under QEMU.
add_subdirectory(Harness)
