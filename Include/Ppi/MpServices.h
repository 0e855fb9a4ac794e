// EFI_PEI_MP_SERVICES_PPI of UEFI Platform Initialization (PI), IA32.
#pragma once

#include <Pi/PiPeiCis.h>

// Declared ahead of its body because the function types below take a pointer to it, while the body
// in turn needs those types.
struct EFI_PEI_MP_SERVICES_PPI;
typedef void (*EFI_AP_PROCEDURE)(void *ProcedureArgument);

typedef EFI_STATUS (*EFI_PEI_MP_SERVICES_GET_NUMBER_OF_PROCESSORS)(PEI_SERVICES_POINTER PeiServices,
                                                                  EFI_PEI_MP_SERVICES_PPI *This,
                                                                  UINTN *NumberOfProcessors,
                                                                  UINTN *NumberOfEnabledProcessors);
typedef EFI_STATUS (*EFI_PEI_MP_SERVICES_STARTUP_ALL_APS)(PEI_SERVICES_POINTER PeiServices,
                                                         EFI_PEI_MP_SERVICES_PPI *This, EFI_AP_PROCEDURE Procedure,
                                                         BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds,
                                                         void *ProcedureArgument);
typedef EFI_STATUS (*EFI_PEI_MP_SERVICES_WHO_AM_I)(PEI_SERVICES_POINTER PeiServices, EFI_PEI_MP_SERVICES_PPI *This,
                                                  UINTN *ProcessorNumber);
// Members that the module never calls.
typedef EFI_STATUS (*EFI_PEI_MP_SERVICES_UNUSED)();

// The firmware fills this table and callers reach a function by its slot, so the order of the
// members is binary interface. The members that are never called still hold their places: dropping
// GetProcessorInfo would move StartupAllAPs from offset 8 to 4, and a call would land in the wrong
// function.
struct EFI_PEI_MP_SERVICES_PPI {
  EFI_PEI_MP_SERVICES_GET_NUMBER_OF_PROCESSORS GetNumberOfProcessors;
  EFI_PEI_MP_SERVICES_UNUSED GetProcessorInfo;
  EFI_PEI_MP_SERVICES_STARTUP_ALL_APS StartupAllAPs;
  EFI_PEI_MP_SERVICES_UNUSED StartupThisAP;
  EFI_PEI_MP_SERVICES_UNUSED SwitchBSP;
  EFI_PEI_MP_SERVICES_UNUSED EnableDisableAP;
  EFI_PEI_MP_SERVICES_WHO_AM_I WhoAmI;
};
// Two 4-byte pointers precede this member, hence 8. A build with 8-byte pointers would give 16 and
// stop here.
static_assert(offsetof(EFI_PEI_MP_SERVICES_PPI, StartupAllAPs) == 8);
static_assert(offsetof(EFI_PEI_MP_SERVICES_PPI, WhoAmI) == 24);
// Seven pointers of 4 bytes each.
static_assert(sizeof(EFI_PEI_MP_SERVICES_PPI) == 28);

// EE16160A-E8BE-47A6-820A-C6900DB0250A
inline constexpr EFI_GUID EFI_PEI_MP_SERVICES_PPI_GUID = {0xEE16160A, 0xE8BE, 0x47A6, {0x82, 0x0A, 0xC6, 0x90, 0x0D, 0xB0, 0x25, 0x0A}};
