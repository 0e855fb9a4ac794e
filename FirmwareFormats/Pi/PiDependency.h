// The opcodes of a PEIM's dependency expression (UEFI Platform Initialization, volume 1): a postfix
// program over the installed PPIs. A PEI expression uses PUSH (followed by a 16-byte GUID), AND, OR,
// NOT, TRUE, FALSE and END, which ends it.
#pragma once

#include <Base.h>

inline constexpr UINT8 EFI_DEP_BEFORE = 0x00;
inline constexpr UINT8 EFI_DEP_AFTER = 0x01;
inline constexpr UINT8 EFI_DEP_PUSH = 0x02;
inline constexpr UINT8 EFI_DEP_AND = 0x03;
inline constexpr UINT8 EFI_DEP_OR = 0x04;
inline constexpr UINT8 EFI_DEP_NOT = 0x05;
inline constexpr UINT8 EFI_DEP_TRUE = 0x06;
inline constexpr UINT8 EFI_DEP_FALSE = 0x07;
inline constexpr UINT8 EFI_DEP_END = 0x08;
inline constexpr UINT8 EFI_DEP_SOR = 0x09;

// PUSH and the GUID behind it.
inline constexpr UINT32 EFI_DEP_PUSH_SIZE = 1 + sizeof(EFI_GUID);
