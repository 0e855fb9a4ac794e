# `cmake --install <build> --prefix DIR`: what an integrator takes, laid out in DIR.
#   Corvale.ffs        the PEIM file, for a loading PEI Foundation and for one that runs it in place
#   Corvale.te         its TE image
#   Corvale.debug      the debug file that describes the TE image (gdb, llvm-symbolizer)
#   Corvale.debug.offset  how far its sections lie above the TE image's RVAs (one line, "0x...")
#   Include/           the headers that other modules include, valid C99, C11 and C++20
#   Corvale.manifest   the version, the source revision, the entry point, the image report's figures,
#                      and each of the files above with its size and SHA-256
# The build writes the manifest (target CorvaleManifest, part of every build), so the install copies only
# files that the build made; two builds of the same sources install the same bytes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CORVALE_MANIFEST ${CMAKE_BINARY_DIR}/Corvale.manifest)

set(CorvaleInstalledFiles Corvale.ffs=${CORVALE_FFS} Corvale.te=${CORVALE_TE} Corvale.debug=${CORVALE_DEBUG}
    Corvale.debug.offset=${CORVALE_DEBUG_OFFSET})
foreach(Header IN LISTS CORVALE_SHARED_HEADERS)
  list(APPEND CorvaleInstalledFiles Include/${Header}=${CMAKE_SOURCE_DIR}/Include/${Header})
endforeach()
list(TRANSFORM CorvaleInstalledFiles PREPEND --file= OUTPUT_VARIABLE CorvaleManifestFiles)

# Always run, since the source revision may change without a rebuild; the file changes only with its text.
add_custom_target(CorvaleManifest ALL
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/WriteManifest.py --output ${CORVALE_MANIFEST}
          --version ${CORVALE_VERSION} --build-number ${CORVALE_BUILD_NUMBER} --file-guid ${CORVALE_FILE_GUID}
          --source ${CMAKE_SOURCE_DIR} --te ${CORVALE_TE} --map ${CORVALE_MAP} ${CorvaleManifestFiles}
          -- ${CORVALE_IMAGE_REPORT_COMMAND}
  DEPENDS CorvaleFfs CorvaleTe
  BYPRODUCTS ${CORVALE_MANIFEST}
  COMMENT "Writing Corvale.manifest"
  VERBATIM)

install(FILES ${CORVALE_FFS} ${CORVALE_TE} ${CORVALE_DEBUG} ${CORVALE_DEBUG_OFFSET} ${CORVALE_MANIFEST} DESTINATION .)
foreach(Header IN LISTS CORVALE_SHARED_HEADERS)
  get_filename_component(Folder ${Header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/Include/${Header} DESTINATION Include/${Folder})
endforeach()
