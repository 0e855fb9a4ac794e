/*
 * Turns a fault's EIP and raw stack into places a person can look up. The stack is not unwound
 * through frame pointers: each word is tested by itself, and is shown when it points into known
 * code and the bytes before it look like a call. Values left over from earlier calls can pass that
 * test, so the list is a set of candidates and not an exact call chain.
 */
#include "FaultReport.h"

#include "HarnessReport.h"
#include "VolumeDispatch.h"

// Boundary symbols: only their addresses mean anything, and the end address is the first one past
// the code.
extern "C" char HarnessImageStart[];
extern "C" char HarnessTextEnd[];

namespace {

// 128 words cover 512 bytes of stack; the scan ends sooner once eight addresses are shown.
constexpr UINT32 StackWordsScanned = 128;
constexpr UINT32 ReturnAddressesShown = 8;

// Indexed directly by vector, so the order must stay as it is and reserved vectors need their
// entries.
const char *const mExceptionNames[32] = {
    "divide error (#DE)", "debug (#DB)", "non-maskable interrupt (NMI)", "breakpoint (#BP)", "overflow (#OF)",
    "bound range exceeded (#BR)", "invalid opcode (#UD)", "device not available (#NM)", "double fault (#DF)",
    "coprocessor segment overrun", "invalid TSS (#TS)", "segment not present (#NP)", "stack fault (#SS)",
    "general protection (#GP)", "page fault (#PF)", "reserved (15)", "x87 floating-point error (#MF)",
    "alignment check (#AC)", "machine check (#MC)", "SIMD floating-point (#XM)", "virtualization (#VE)",
    "control protection (#CP)", "reserved (22)", "reserved (23)", "reserved (24)", "reserved (25)",
    "reserved (26)", "reserved (27)", "hypervisor injection (#HV)", "VMM communication (#VC)",
    "security (#SX)", "reserved (31)"};

bool InHarnessCode(UINT32 Address) {
  return Address >= reinterpret_cast<UINT32>(HarnessImageStart) && Address < reinterpret_cast<UINT32>(HarnessTextEnd);
}

// "Corvale.te+0x300" for a loaded image (its user-interface name and the TE file's extension), "harness
// 0x00102345" for the harness's own code; false for anything else.
bool PrintPlace(UINT32 Address) {
  UINT32 Base = 0;
  if (const char *Image = VolumeDispatch::ImageHolding(Address, &Base)) {
    HarnessReport::Print("%s.te+0x%X", Image, Address - Base);
    return true;
  }
  if (InHarnessCode(Address)) {
    HarnessReport::Print("harness 0x%08X", Address);
    return true;
  }
  return false;
}

UINT8 ByteAt(UINT32 Address) { return *reinterpret_cast<const volatile UINT8 *>(Address); }

// Whether the bytes before Address end with a near call (E8 rel32, or FF /2 with a register, a displacement
// or a scaled index), as they do before a return address.
bool FollowsCall(UINT32 Address) {
  // A call with a 32-bit displacement is five bytes long: E8 and four more.
  if (ByteAt(Address - 5) == 0xE8) {
    return true;
  }
  // The operand form sets the length, from 2 bytes up to 7 with a scaled index and a 32-bit
  // displacement. Bits 3 to 5 of the second byte must be 2: in FF D0, 0xD0 >> 3 is 0x1A, and its
  // low three bits are 2.
  for (UINT32 Length = 2; Length <= 7; Length++) {
    if (ByteAt(Address - Length) == 0xFF && ((ByteAt(Address - Length + 1) >> 3) & 7) == 2) {
      return true;
    }
  }
  return false;
}

bool IsCode(UINT32 Address) {
  UINT32 Base = 0;
  return InHarnessCode(Address) || VolumeDispatch::ImageHolding(Address, &Base) != nullptr;
}

}  // namespace

namespace FaultReport {

const char *ExceptionName(UINT32 Vector) { return Vector < 32 ? mExceptionNames[Vector] : "not an exception"; }

void DescribePlaces(UINT32 Eip, UINT32 StackPointer) {
  HarnessReport::Print("  at EIP: ");
  if (!PrintPlace(Eip)) {
    HarnessReport::Print("0x%08X, in no loaded image nor the harness's code", Eip);
  }
  HarnessReport::Print("\n");
  UINT32 Shown = 0;
  for (UINT32 Word = 0; Word < StackWordsScanned && Shown < ReturnAddressesShown; Word++) {
    const UINT32 Value = *reinterpret_cast<const volatile UINT32 *>(StackPointer + 4 * Word);
    // IsCode must come first: FollowsCall reads memory just before the value, and an arbitrary
    // stack word could point anywhere.
    if (IsCode(Value) && FollowsCall(Value)) {
      HarnessReport::Print("  return address on the stack at 0x%08X: ", StackPointer + 4 * Word);
      PrintPlace(Value);
      HarnessReport::Print("\n");
      Shown++;
    }
  }
}

}  // namespace FaultReport
