/*
 * Answers port, memory, MM7 and pause operations from one process-wide machine, whose state lasts
 * until Reset. A port read asks the port's reader first, then the attached devices from newest to
 * oldest, and falls back to the unassigned value; a write goes to devices alone. Physical accesses
 * are resolved byte by byte, the newest region first. Port accesses and physical reads are logged
 * for tests to inspect. The lock covers the MM7 arrays alone, so threads that share the other
 * state need their own ordering.
 */
#include "SimulatedMachine.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace Simulated {

namespace {
// Reset does not touch this, so a thread keeps its processor number from one test to the next.
thread_local UINTN ThisProcessor = 0;
}

Machine &Machine::Instance() {
  static Machine TheMachine;
  return TheMachine;
}

void Machine::Reset() {
  Devices.clear();
  Readers.clear();
  Log.clear();
  UnassignedPortValue = 0xFF;
  Regions.clear();
  UnmappedPhysicalValue = 0;
  PhysicalReads = 0;
  PhysicalLog.clear();
  Idtr = {};
  {
    std::lock_guard<std::mutex> Guard(Mm7Lock);
    for (UINTN Index = 0; Index < MaxProcessors; ++Index) {
      Mm7Values[Index] = 0;
      Mm7Writes[Index] = 0;
    }
  }
  PauseHandler = nullptr;
  Pauses = 0;
}

// The device must outlive its attachment, which ends with DetachDevice or Reset.
void Machine::AttachDevice(UINT16 Base, UINT16 Size, IoDevice *Device) { Devices.push_back({Base, Size, Device}); }

void Machine::DetachDevice(IoDevice *Device) {
  std::erase_if(Devices, [Device](const DeviceRange &Range) { return Range.Device == Device; });
}

void Machine::SetPortReader(UINT16 Port, std::function<UINT8()> Reader) {
  // Keeps at most one reader per port; ReadPort does not stop at the first match and would call
  // each of them.
  std::erase_if(Readers, [Port](const auto &Entry) { return Entry.first == Port; });
  Readers.emplace_back(Port, std::move(Reader));
}

void Machine::SetPortValue(UINT16 Port, UINT8 Value) {
  SetPortReader(Port, [Value] { return Value; });
}

void Machine::SetPortSequence(UINT16 Port, std::vector<UINT8> Values) {
  if (Values.empty()) {
    throw std::invalid_argument("a port sequence needs at least one value");
  }
  // The position is shared, so copies of the reader continue one sequence instead of each starting
  // over. Values {1, 2} answer four reads with 1, 2, 2, 2.
  auto Next = std::make_shared<UINTN>(0);
  SetPortReader(Port, [Values = std::move(Values), Next] {
    UINT8 Value = Values[*Next < Values.size() ? *Next : Values.size() - 1];
    ++*Next;
    return Value;
  });
}

UINT8 Machine::ReadPort(UINT16 Port) {
  UINT8 Value = UnassignedPortValue;
  bool Answered = false;
  for (auto &Entry : Readers) {
    if (Entry.first == Port) {
      Value = Entry.second();
      Answered = true;
    }
  }
  for (auto Range = Devices.rbegin(); !Answered && Range != Devices.rend(); ++Range) {
    // Comparing the distance from Base avoids computing the range's end, which may not fit 16
    // bits: Base 0xFFF8 with Size 8 still matches port 0xFFFF, as 7 < 8.
    if (Port >= Range->Base && Port - Range->Base < Range->Size) {
      Value = Range->Device->Read(static_cast<UINT16>(Port - Range->Base));
      Answered = true;
    }
  }
  Log.push_back(In(Port, Value));
  return Value;
}

void Machine::WritePort(UINT16 Port, UINT8 Value) {
  // Logged before the device acts, so any port access the device makes in turn follows it in the
  // log.
  Log.push_back(Out(Port, Value));
  for (auto Range = Devices.rbegin(); Range != Devices.rend(); ++Range) {
    if (Port >= Range->Base && Port - Range->Base < Range->Size) {
      Range->Device->Write(static_cast<UINT16>(Port - Range->Base), Value);
      return;
    }
  }
}

std::vector<PortAccess> Machine::PortLogBetween(UINT16 First, UINT16 Last) const {
  std::vector<PortAccess> Selected;
  for (const PortAccess &Access : Log) {
    if (Access.Port >= First && Access.Port <= Last) {
      Selected.push_back(Access);
    }
  }
  return Selected;
}

UINT8 *Machine::MapPhysical(UINT32 Address, UINT32 Size) {
  Regions.push_back({Address, std::vector<UINT8>(Size, 0)});
  // Later calls may move the Region objects, but a moved vector keeps its buffer, so pointers
  // handed out earlier stay good.
  return Regions.back().Bytes.data();
}

void Machine::WritePhysical(UINT32 Address, const void *Bytes, UINT32 Size) {
  const UINT8 *Source = static_cast<const UINT8 *>(Bytes);
  for (UINT32 Index = 0; Index < Size; ++Index) {
    UINT32 Target = Address + Index;
    bool Stored = false;
    for (auto Region = Regions.rbegin(); !Stored && Region != Regions.rend(); ++Region) {
      if (Target >= Region->Address && Target - Region->Address < Region->Bytes.size()) {
        Region->Bytes[Target - Region->Address] = Source[Index];
        Stored = true;
      }
    }
    // Each byte looks up its own region, so a write may run across adjoining ones. On a throw the
    // bytes before the unmapped one are already stored.
    if (!Stored) {
      throw std::out_of_range("physical write outside every mapped region");
    }
  }
}

void Machine::WritePhysical32(UINT32 Address, UINT32 Value) {
  UINT8 Bytes[4] = {UINT8(Value), UINT8(Value >> 8), UINT8(Value >> 16), UINT8(Value >> 24)};
  WritePhysical(Address, Bytes, 4);
}

UINT32 Machine::ReadPhysical(UINT32 Address, UINT8 Width) const {
  ++PhysicalReads;
  PhysicalLog.push_back({Address, Width});
  UINT32 Value = 0;
  for (UINT32 Index = 0; Index < Width; ++Index) {
    UINT32 Source = Address + Index;
    // The fallback byte follows the position within the access, not the address: with 0xAABBCCDD
    // set, an unmapped 16-bit read gives 0xCCDD at any address.
    UINT8 Byte = static_cast<UINT8>(UnmappedPhysicalValue >> (8 * Index));
    for (auto Region = Regions.rbegin(); Region != Regions.rend(); ++Region) {
      if (Source >= Region->Address && Source - Region->Address < Region->Bytes.size()) {
        Byte = Region->Bytes[Source - Region->Address];
        break;
      }
    }
    Value |= static_cast<UINT32>(Byte) << (8 * Index);
  }
  return Value;
}

UINT32 Machine::ReadPhysical32(UINT32 Address) const { return ReadPhysical(Address, 4); }

UINT16 Machine::ReadPhysical16(UINT32 Address) const { return static_cast<UINT16>(ReadPhysical(Address, 2)); }

UINT8 Machine::ReadPhysical8(UINT32 Address) const { return static_cast<UINT8>(ReadPhysical(Address, 1)); }

void Machine::SetCurrentProcessor(UINTN Processor) {
  // Keeps the number inside the MM7 arrays, which Mm7 and SetMm7 index directly.
  if (Processor >= MaxProcessors) {
    throw std::out_of_range("processor number beyond the simulated machine");
  }
  ThisProcessor = Processor;
}

UINTN Machine::CurrentProcessor() { return ThisProcessor; }

UINT64 Machine::Mm7(UINTN Processor) const {
  std::lock_guard<std::mutex> Guard(Mm7Lock);
  return Mm7Values[Processor];
}

void Machine::SetMm7(UINTN Processor, UINT64 Value) {
  std::lock_guard<std::mutex> Guard(Mm7Lock);
  Mm7Values[Processor] = Value;
  ++Mm7Writes[Processor];
}

UINTN Machine::Mm7WriteCount(UINTN Processor) const {
  std::lock_guard<std::mutex> Guard(Mm7Lock);
  return Mm7Writes[Processor];
}

void Machine::ReleaseDeadLoopAfter(UINTN Spins) {
  auto Seen = std::make_shared<UINTN>(0);
  SetPauseHandler([Spins, Seen](volatile UINT32 *SpinCounter) {
    // With Spins 3 the third pause releases the loop, and the count restarts so that the next loop
    // gets its full three. Spins 0 acts like 1.
    if (++*Seen >= Spins) {
      *SpinCounter = 1;
      *Seen = 0;
    }
  });
}

void Machine::Pause(volatile UINT32 *SpinCounter) {
  ++Pauses;
  // Without a handler the pause is only counted and the loop goes on spinning.
  if (PauseHandler) {
    PauseHandler(SpinCounter);
  }
}

}  // namespace Simulated
