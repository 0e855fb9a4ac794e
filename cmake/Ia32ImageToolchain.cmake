# Cross-compiles the module for IA32 as COFF objects; lld-link then links them into a PE32 EFI image. The
# MinGW triple, whose objects lld-link links like any other COFF objects: for it clang writes DWARF call
# frames (.debug_frame) beside the DWARF, which the MSVC triple never does.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER clang++)
set(CORVALE_IMAGE_TARGET i686-w64-windows-gnu)
set(CMAKE_CXX_FLAGS_INIT "--target=${CORVALE_IMAGE_TARGET}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CORVALE_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
