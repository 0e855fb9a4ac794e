# Cross-compiles the module for IA32 as COFF objects; lld-link then links them into a PE32 EFI image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "--target=i686-unknown-windows-msvc")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CORVALE_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
