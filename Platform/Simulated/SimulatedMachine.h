// The machine that the host bench runs the module on: I/O ports with devices, a physical memory map,
// the IDTR, one MM7 per processor and the pause hint. Tests program it and read back what the module did.
#pragma once

#include <Base.h>

#include <functional>
#include <mutex>
#include <vector>

namespace Simulated {

// A device that answers a range of I/O ports; Offset is relative to the base it is attached at.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual UINT8 Read(UINT16 Offset) = 0;
  virtual void Write(UINT16 Offset, UINT8 Value) = 0;
};

struct PortAccess {
  enum Direction : UINT8 { In, Out };
  UINT16 Port;
  Direction Kind;
  UINT8 Value;
  bool operator==(const PortAccess &) const = default;
};

struct PhysicalAccess {
  UINT32 Address;
  UINT8 Width;  // bytes
  bool operator==(const PhysicalAccess &) const = default;
};

inline PortAccess In(UINT16 Port, UINT8 Value) { return {Port, PortAccess::In, Value}; }
inline PortAccess Out(UINT16 Port, UINT8 Value) { return {Port, PortAccess::Out, Value}; }

class Machine {
 public:
  static constexpr UINTN MaxProcessors = 64;

  static Machine &Instance();

  // Back to a bare machine: no devices, no memory, empty log, IDTR zero, every MM7 zero.
  void Reset();

  // --- I/O ports. An unassigned port reads UnassignedPortValue (0xFF, as on a board) and ignores writes.
  void AttachDevice(UINT16 Base, UINT16 Size, IoDevice *Device);  // not owned; the later of overlaps wins
  void DetachDevice(IoDevice *Device);
  // A port whose every read is answered by Reader (called on each read); writes to it are ignored.
  void SetPortReader(UINT16 Port, std::function<UINT8()> Reader);
  void SetPortValue(UINT16 Port, UINT8 Value);
  // Answers the reads of Port with Values in turn, then repeats the last one.
  void SetPortSequence(UINT16 Port, std::vector<UINT8> Values);
  void SetUnassignedPortValue(UINT8 Value) { UnassignedPortValue = Value; }
  UINT8 ReadPort(UINT16 Port);
  void WritePort(UINT16 Port, UINT8 Value);
  const std::vector<PortAccess> &PortLog() const { return Log; }
  void ClearPortLog() { Log.clear(); }
  // The accesses of the log that touch ports First..Last.
  std::vector<PortAccess> PortLogBetween(UINT16 First, UINT16 Last) const;

  // --- Physical memory. Bytes outside every region read as the bytes of UnmappedPhysicalValue.
  // Returns the region's storage, zero-filled, valid until Reset.
  UINT8 *MapPhysical(UINT32 Address, UINT32 Size);
  void WritePhysical32(UINT32 Address, UINT32 Value);
  void WritePhysical(UINT32 Address, const void *Bytes, UINT32 Size);
  void SetUnmappedPhysicalValue(UINT32 Value) { UnmappedPhysicalValue = Value; }
  UINT32 ReadPhysical32(UINT32 Address) const;
  UINT16 ReadPhysical16(UINT32 Address) const;
  UINT8 ReadPhysical8(UINT32 Address) const;
  UINTN PhysicalReadCount() const { return PhysicalReads; }
  // Every physical read since Reset (or ClearPhysicalReadLog), in order.
  const std::vector<PhysicalAccess> &PhysicalReadLog() const { return PhysicalLog; }
  void ClearPhysicalReadLog() { PhysicalLog.clear(); }

  // --- IDTR.
  void SetIdtr(IA32_DESCRIPTOR Value) { Idtr = Value; }
  IA32_DESCRIPTOR GetIdtr() const { return Idtr; }

  // --- MM7, one per processor. Each host thread plays one processor (0, the boot processor, by default).
  static void SetCurrentProcessor(UINTN Processor);
  static UINTN CurrentProcessor();
  UINT64 Mm7(UINTN Processor) const;
  void SetMm7(UINTN Processor, UINT64 Value);
  UINTN Mm7WriteCount(UINTN Processor) const;

  // --- Pause. Handler runs on every pause with the spinning loop's counter; it may change the counter.
  void SetPauseHandler(std::function<void(volatile UINT32 *)> Handler) { PauseHandler = std::move(Handler); }
  // After Spins pauses of one loop, writes 1 into its counter, which releases it.
  void ReleaseDeadLoopAfter(UINTN Spins);
  void Pause(volatile UINT32 *SpinCounter);
  UINTN PauseCount() const { return Pauses; }

 private:
  Machine() { Reset(); }

  struct DeviceRange {
    UINT16 Base;
    UINT16 Size;
    IoDevice *Device;
  };
  struct Region {
    UINT32 Address;
    std::vector<UINT8> Bytes;
  };

  std::vector<DeviceRange> Devices;
  std::vector<std::pair<UINT16, std::function<UINT8()>>> Readers;
  std::vector<PortAccess> Log;
  UINT8 UnassignedPortValue = 0xFF;

  std::vector<Region> Regions;
  UINT32 UnmappedPhysicalValue = 0;
  mutable UINTN PhysicalReads = 0;
  mutable std::vector<PhysicalAccess> PhysicalLog;
  UINT32 ReadPhysical(UINT32 Address, UINT8 Width) const;

  IA32_DESCRIPTOR Idtr{};

  mutable std::mutex Mm7Lock;
  UINT64 Mm7Values[MaxProcessors]{};
  UINTN Mm7Writes[MaxProcessors]{};

  std::function<void(volatile UINT32 *)> PauseHandler;
  UINTN Pauses = 0;
};

}  // namespace Simulated
