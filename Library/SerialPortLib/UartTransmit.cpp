#include "UartTransmit.h"

#include <PlatformOperations.h>
#include <Uart16550Registers.h>

UINTN UartTransmit(UINT16 Base, const UINT8 *Buffer, UINTN NumberOfBytes, UINTN BurstMask) {
  if (NumberOfBytes == 0) {
    UartWaitForLineStatus(Base, UART_LSR_TRANSMITTER_IDLE);
    return 0;
  }
  for (UINTN Sent = 0; Sent < NumberOfBytes; ++Sent) {
    // With mask 3, indexes 0, 4 and 8 wait; with mask 0 each index does.
    if ((Sent & BurstMask) == 0) {
      UartWaitForLineStatus(Base, UART_LSR_TRANSMITTER_EMPTY);
    }
    PlatformIoWrite8(Buffer[Sent], static_cast<UINT16>(Base + UART_TRANSMIT_HOLDING));
  }
  return NumberOfBytes;
}
