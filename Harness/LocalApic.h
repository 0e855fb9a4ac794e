// The local APIC as the harness uses it: the registers it writes and the one way it finds and enables it.
#pragma once

#include <Base.h>

#include "HarnessCpu.h"

namespace LocalApic {

constexpr UINT32 BaseMsr = 0x1B;  // IA32_APIC_BASE
constexpr UINT32 EndOfInterrupt = 0xB0;
constexpr UINT32 SpuriousVector = 0xF0;
constexpr UINT32 SoftwareEnabled = 0x1FF;  // software-enabled, spurious vector 0xFF

// This processor's local APIC, at the address the MSR gives (every processor's lies at the same one).
inline UINT32 Base() { return static_cast<UINT32>(HarnessCpu::ReadMsr(BaseMsr)) & 0xFFFFF000u; }

inline void Enable(UINT32 ApicBase) { HarnessCpu::Write32(ApicBase + SpuriousVector, SoftwareEnabled); }

}  // namespace LocalApic
