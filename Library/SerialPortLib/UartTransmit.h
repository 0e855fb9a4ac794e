// What the two serial sinks share: the status wait and the writer that feeds a 16550 in bursts.
#pragma once

#include <Base.h>
#include <PlatformOperations.h>
#include <Uart16550Registers.h>

// Reads line status of the UART at Base until every bit of Bits is set; there is no time-out. Inline: it
// is the innermost call of every write, and the deepest stack of a report ends in it.
[[gnu::always_inline]] inline void UartWaitForLineStatus(UINT16 Base, UINT8 Bits) {
  while ((PlatformIoRead8(static_cast<UINT16>(Base + UART_LINE_STATUS)) & Bits) != Bits) {
  }
}

// Sends NumberOfBytes bytes of Buffer to the UART at Base in bursts of BurstMask + 1 bytes (a power of two,
// so that a burst begins at each byte whose index has none of the bits of BurstMask): before each burst it
// waits until the transmitter is empty, then writes the burst with no status read between its bytes.
// With nothing to send it waits until the transmitter is idle (holding register and transmitter empty).
// Returns the number of bytes sent.
UINTN UartTransmit(UINT16 Base, const UINT8 *Buffer, UINTN NumberOfBytes, UINTN BurstMask);

// The masks of the two kinds of burst: a FIFO's depth, and one byte per wait.
inline constexpr UINTN UART_BURST_MASK_FIFO = UART_FIFO_DEPTH - 1;
inline constexpr UINTN UART_BURST_MASK_SINGLE_BYTE = 0;
static_assert((UART_FIFO_DEPTH & UART_BURST_MASK_FIFO) == 0, "a burst is a power of two bytes long");
