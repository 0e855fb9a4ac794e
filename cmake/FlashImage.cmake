# The flash image that the boot harness runs from (QEMU -bios): 256 KiB ending at 4 GiB, the module at its
# bottom, the harness (cross-built with the image) in its top 128 KiB. Harness/HarnessLayout.h and
# Harness/Harness.ld hold the same layout.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CORVALE_FLASH_TOOL ${CMAKE_SOURCE_DIR}/Tools/FlashImage/FlashImage.py)
set(CORVALE_FLASH_SIZE 0x40000)
set(CORVALE_HARNESS_BIN ${CMAKE_BINARY_DIR}/image/Harness/CorvaleHarness.bin)
set(CORVALE_HARNESS_ELF ${CMAKE_BINARY_DIR}/image/Harness/CorvaleHarness.elf)
set(CORVALE_FLASH ${CMAKE_BINARY_DIR}/CorvaleFlash.bin)
add_custom_command(
  OUTPUT ${CORVALE_FLASH}
  COMMAND ${Python3_EXECUTABLE} ${CORVALE_FLASH_TOOL} --size ${CORVALE_FLASH_SIZE} --bottom ${CORVALE_TE}
          --top ${CORVALE_HARNESS_BIN} -o ${CORVALE_FLASH}
  DEPENDS CorvaleTe ${CORVALE_TE} CorvaleImageBuild ${CORVALE_HARNESS_BIN} ${CORVALE_FLASH_TOOL}
  COMMENT "Laying out CorvaleFlash.bin")
add_custom_target(CorvaleFlash ALL DEPENDS ${CORVALE_FLASH})
