# The flash image that the boot harness runs from (QEMU -bios): one 256 KiB firmware volume that ends at
# 4 GiB, the boot volume of the emulated PC. It holds the module's PEIM file (Corvale.ffs) and, as its top
# file, the harness (cross-built with the image: its start-up code, its image for RAM and the reset vector,
# 128 KiB), so that the harness's bytes lie at 0xFFFE0000 to 0xFFFFFFFF as Harness/Harness.ld links them.
# Harness/HarnessLayout.h holds the same layout.
set(CORVALE_FLASH_SIZE 0x40000)
set(CORVALE_VOLUME_TOP_FILE_GUID 1BA0062E-C779-4582-8566-336AE8F78F09)
set(CORVALE_HARNESS_BIN ${CMAKE_BINARY_DIR}/image/Harness/CorvaleHarness.bin)
set(CORVALE_HARNESS_FFS ${CMAKE_BINARY_DIR}/CorvaleHarness.ffs)
set(CORVALE_FLASH ${CMAKE_BINARY_DIR}/CorvaleFlash.bin)
add_custom_command(
  OUTPUT ${CORVALE_HARNESS_FFS}
  COMMAND FfsBuild file --name ${CORVALE_VOLUME_TOP_FILE_GUID} --type raw --raw ${CORVALE_HARNESS_BIN}
          -o ${CORVALE_HARNESS_FFS}
  DEPENDS FfsBuild CorvaleImageBuild ${CORVALE_HARNESS_BIN}
  COMMENT "Wrapping the boot harness as the volume's top file")
add_custom_command(
  OUTPUT ${CORVALE_FLASH}
  COMMAND FfsBuild volume --size ${CORVALE_FLASH_SIZE} --block-size 0x1000 -o ${CORVALE_FLASH} ${CORVALE_FFS}
          ${CORVALE_HARNESS_FFS}
  DEPENDS FfsBuild CorvaleFfs ${CORVALE_FFS} ${CORVALE_HARNESS_FFS}
  COMMENT "Laying out CorvaleFlash.bin")
# The same flash for a PEI Foundation that runs the module in place, where it lies in flash: the same
# PEIM file, its TE image rebased by the volume to the address it then has below 4 GiB.
set(CORVALE_FLASH_INPLACE ${CMAKE_BINARY_DIR}/CorvaleFlashInPlace.bin)
set(CORVALE_FLASH_BASE 0xFFFC0000)
add_custom_command(
  OUTPUT ${CORVALE_FLASH_INPLACE}
  COMMAND FfsBuild volume --size ${CORVALE_FLASH_SIZE} --block-size 0x1000 --base ${CORVALE_FLASH_BASE}
          -o ${CORVALE_FLASH_INPLACE} ${CORVALE_FFS} ${CORVALE_HARNESS_FFS}
  DEPENDS FfsBuild CorvaleFfs ${CORVALE_FFS} ${CORVALE_HARNESS_FFS}
  COMMENT "Laying out CorvaleFlashInPlace.bin, the module's TE image rebased to run in flash")
add_custom_target(CorvaleFlash ALL DEPENDS ${CORVALE_FLASH} ${CORVALE_FLASH_INPLACE})
