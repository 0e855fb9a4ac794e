#include "UartTransmit.h"

#include <PlatformOperations.h>
#include <Uart16550Registers.h>

void UartWaitForLineStatus(UINT16 Base, UINT8 Bits) {
  while ((PlatformIoRead8(static_cast<UINT16>(Base + UART_LINE_STATUS)) & Bits) != Bits) {
  }
}

UINTN UartTransmit(UINT16 Base, const UINT8 *Buffer, UINTN NumberOfBytes, UINTN BurstLength) {
  UINT8 Awaited = NumberOfBytes == 0 ? UART_LSR_TRANSMITTER_IDLE : UART_LSR_TRANSMITTER_EMPTY;
  UINTN Sent = 0;
  do {
    UartWaitForLineStatus(Base, Awaited);
    for (UINTN Burst = 0; Burst < BurstLength && Sent < NumberOfBytes; ++Burst) {
      PlatformIoWrite8(static_cast<UINT16>(Base + UART_TRANSMIT_HOLDING), Buffer[Sent++]);
    }
  } while (Sent < NumberOfBytes);
  return Sent;
}
