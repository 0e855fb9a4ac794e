// The 16550 UART: its registers, as offsets from the UART's base I/O port, and the bits of them that the
// serial sinks, the host bench's model of the UART and the QEMU harness use. One description for all.
#pragma once

#include <Base.h>

inline constexpr UINT16 UART_REGISTER_COUNT = 8;

// Registers. Offsets 0 and 1 hold the divisor latch while line control bit 7 (DLAB) is set.
inline constexpr UINT8 UART_TRANSMIT_HOLDING = 0;  // written, DLAB clear; the receive buffer when read
inline constexpr UINT8 UART_DIVISOR_LOW = 0;       // DLAB set
inline constexpr UINT8 UART_INTERRUPT_ENABLE = 1;  // DLAB clear
inline constexpr UINT8 UART_DIVISOR_HIGH = 1;      // DLAB set
inline constexpr UINT8 UART_INTERRUPT_ID = 2;      // read
inline constexpr UINT8 UART_FIFO_CONTROL = 2;      // written
inline constexpr UINT8 UART_LINE_CONTROL = 3;
inline constexpr UINT8 UART_MODEM_CONTROL = 4;
inline constexpr UINT8 UART_LINE_STATUS = 5;  // read only
inline constexpr UINT8 UART_MODEM_STATUS = 6;  // read only
inline constexpr UINT8 UART_SCRATCH = 7;

// Line control: bits 0-5 the character format, bit 7 the divisor latch access bit (DLAB).
inline constexpr UINT8 UART_LCR_FORMAT_BITS = 0x3F;
inline constexpr UINT8 UART_LCR_8N1 = 0x03;  // 8 data bits, no parity, one stop bit
inline constexpr UINT8 UART_LCR_DLAB = 0x80;

// FIFO control.
inline constexpr UINT8 UART_FCR_FIFO_ENABLE = 0x01;
inline constexpr UINT8 UART_FCR_CLEAR_RECEIVE = 0x02;
inline constexpr UINT8 UART_FCR_CLEAR_TRANSMIT = 0x04;

// Interrupt identification: bit 0 set when no interrupt is pending, bits 6-7 set while the FIFOs are on.
inline constexpr UINT8 UART_IIR_NO_INTERRUPT = 0x01;
inline constexpr UINT8 UART_IIR_FIFOS_ENABLED = 0xC0;

// Modem control.
inline constexpr UINT8 UART_MCR_DTR = 0x01;
inline constexpr UINT8 UART_MCR_RTS = 0x02;
inline constexpr UINT8 UART_MCR_OUT2 = 0x08;

// Line status: the transmit holding register is empty (bit 5), the transmitter is empty (bit 6).
inline constexpr UINT8 UART_LSR_HOLDING_EMPTY = 0x20;
inline constexpr UINT8 UART_LSR_TRANSMITTER_EMPTY = 0x40;
inline constexpr UINT8 UART_LSR_TRANSMITTER_IDLE = UART_LSR_HOLDING_EMPTY | UART_LSR_TRANSMITTER_EMPTY;

// Bytes that the transmit FIFO holds.
inline constexpr UINTN UART_FIFO_DEPTH = 16;
