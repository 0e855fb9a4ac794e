// What the two serial sinks share: the status wait and the writer that feeds a 16550 in bursts.
#pragma once

#include <Base.h>

// Reads line status of the UART at Base until every bit of Bits is set; there is no time-out.
MODULE_REGISTER_ARGUMENTS void UartWaitForLineStatus(UINT16 Base, UINT8 Bits);

// Sends NumberOfBytes bytes of Buffer to the UART at Base: before each burst of up to BurstLength bytes,
// waits until the transmitter is empty, then writes the burst with no status read between its bytes.
// With nothing to send it waits until the transmitter is idle (holding register and transmitter empty).
// Returns the number of bytes sent.
MODULE_REGISTER_ARGUMENTS UINTN UartTransmit(UINT16 Base, const UINT8 *Buffer, UINTN NumberOfBytes, UINTN BurstLength);
