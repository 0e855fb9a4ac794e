// The adapter PPI that the module publishes, and the reserved-memory PPI that it forwards to. Both
// layouts are shared with other modules and fixed for IA32; valid C and C++.
#ifndef CORVALE_ADAPTER_PPI_H
#define CORVALE_ADAPTER_PPI_H

#include <BaseTypes.h>

#define PARAMETER_BLOCK_SIZE 88u

typedef struct ADAPTER_PPI ADAPTER_PPI;
typedef EFI_STATUS (*ADAPTER_PPI_SERVICE)(ADAPTER_PPI *This);
typedef EFI_STATUS (*ADAPTER_PPI_UNSUPPORTED_SERVICE)(void);

struct ADAPTER_PPI {
  UINT32 Head[2];  // the 64-bit value 1; owned by the modules that use the PPI
  UINT8 ParameterBlock[PARAMETER_BLOCK_SIZE];
  ADAPTER_PPI_SERVICE ClearFieldsUnsupported;
  ADAPTER_PPI_SERVICE ProgramPrmrr;
  ADAPTER_PPI_UNSUPPORTED_SERVICE ServiceUnsupported;
};
LAYOUT_CHECK(offsetof(ADAPTER_PPI, ParameterBlock) == 8);
LAYOUT_CHECK(offsetof(ADAPTER_PPI, ClearFieldsUnsupported) == 96);
LAYOUT_CHECK(offsetof(ADAPTER_PPI, ProgramPrmrr) == 100);
LAYOUT_CHECK(offsetof(ADAPTER_PPI, ServiceUnsupported) == 104);
LAYOUT_CHECK(sizeof(ADAPTER_PPI) == 108);

// Offsets, inside the parameter block, of the two 64-bit fields that ClearFieldsUnsupported clears.
#define PARAMETER_BLOCK_CLEARED_FIELD_1 16u
#define PARAMETER_BLOCK_CLEARED_FIELD_2 80u

typedef struct RESERVED_MEMORY_PPI RESERVED_MEMORY_PPI;
typedef EFI_STATUS (*RESERVED_MEMORY_PROGRAM)(RESERVED_MEMORY_PPI *This);

// Only the first 100 bytes are fixed; the provider may place more after them.
struct RESERVED_MEMORY_PPI {
  UINT32 Head[2];
  UINT8 ParameterBlock[PARAMETER_BLOCK_SIZE];
  RESERVED_MEMORY_PROGRAM Program;
};
LAYOUT_CHECK(offsetof(RESERVED_MEMORY_PPI, ParameterBlock) == 8);
LAYOUT_CHECK(offsetof(RESERVED_MEMORY_PPI, Program) == 96);
LAYOUT_CHECK(sizeof(RESERVED_MEMORY_PPI) == 100);

// Initializers of an EFI_GUID.
// 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C
#define ADAPTER_PPI_GUID {0x4358EEB8, 0xBEBF, 0x4F33, {0xB5, 0xE7, 0x3B, 0xCB, 0x75, 0xB7, 0xC2, 0x1C}}
// A56C1A20-9011-4E1C-8D8A-31FF0BDF6C7D
#define RESERVED_MEMORY_PPI_GUID {0xA56C1A20, 0x9011, 0x4E1C, {0x8D, 0x8A, 0x31, 0xFF, 0x0B, 0xDF, 0x6C, 0x7D}}

#endif
