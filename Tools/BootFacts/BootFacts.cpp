// BootFacts: what the boot scripts must know of the module and the harness, taken from their own headers
// so that no script keeps a copy.
//   BootFacts ports                  the I/O ports as shell assignments (the build writes them to BootPorts.sh)
//   BootFacts configuration D H      what the module makes of the debug configuration byte D and the
//                                    assertion halt byte H (each a byte like 0x0E, or "none": no device, so
//                                    the port reads 0xFF)
#include <Library/DebugLib.h>
#include <Library/SerialPortLib.h>

#include <HarnessPorts.h>
#include <ToolNumber.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: BootFacts ports | BootFacts configuration DEBUG-BYTE HALT-BYTE (each 0xNN or none)\n");
  return 2;
}

// A byte as the boot scripts pass it (0x and one or two hexadecimal digits, by the tools' number rule), or -1.
int ByteOf(const std::string &Text) {
  if (Text == "none") {
    return 0xFF;  // a port without a device reads all ones
  }
  uint64_t Value = 0;
  if (Text.size() < 3 || Text.size() > 4 || Text[0] != '0' || (Text[1] != 'x' && Text[1] != 'X') ||
      !ToolNumber::Read(Text, 0xFF, Value)) {
    return -1;
  }
  return static_cast<int>(Value);
}

std::string Hex(unsigned Value, int Digits) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%0*X", Digits, Value);
  return Text;
}

// The messages a level mask lets through, named from its bits.
std::string MessagesPassing(UINT32 Mask) {
  if (Mask == 0) {
    return "none (mask 0)";
  }
  std::string Names;
  if ((Mask & ~(DEBUG_ERROR | DEBUG_WARN | DEBUG_INFO)) != 0) {
    Names = "every category";
  } else {
    const bool Error = (Mask & DEBUG_ERROR) != 0, Warning = (Mask & DEBUG_WARN) != 0, Info = (Mask & DEBUG_INFO) != 0;
    const char *Parts[3];
    int Count = 0;
    if (Error) Parts[Count++] = "errors";
    if (Warning) Parts[Count++] = "warnings";
    if (Info) Parts[Count++] = "informational";
    for (int Index = 0; Index < Count; ++Index) {
      Names += Index == 0 ? "" : Index + 1 == Count ? " and " : ", ";
      Names += Parts[Index];
    }
  }
  return Names + " (mask " + Hex(Mask, 8) + ")";
}

std::string Sinks(unsigned Configuration) {
  const bool Platform = (Configuration & DEBUG_CONFIGURATION_PLATFORM_UART) != 0;
  const bool Fixed = (Configuration & DEBUG_CONFIGURATION_FIXED_UART) != 0;
  if (Platform && Fixed) return "to both UARTs";
  if (Platform) return "to the platform UART only";
  if (Fixed) return "to the fixed UART only";
  return "to neither UART (bits 2 and 3 clear: nothing is written)";
}

std::string Halt(unsigned Byte) {
  if ((Byte & ASSERT_HALT_DISABLED) != 0) return "no halt after an assertion report (bit 7 set)";
  if ((Byte & ASSERT_HALT_REQUESTED) != 0) return "an assertion report halts (bit 7 clear, bit 6 set)";
  return "no halt after an assertion report (bit 6 clear)";
}

int Configuration(const std::string &DebugText, const std::string &HaltText) {
  const int Debug = ByteOf(DebugText), HaltByte = ByteOf(HaltText);
  if (Debug < 0 || Debug > 0xFF || HaltByte < 0 || HaltByte > 0xFF) {
    return Usage();
  }
  std::string Text = Hex(DEBUG_CONFIGURATION_PORT, 3) + " reads " + Hex(Debug, 2);
  unsigned Taken = static_cast<unsigned>(Debug);
  if ((Taken & DEBUG_CONFIGURATION_OVERRIDE) != 0) {
    Taken = DEBUG_CONFIGURATION_FALLBACK;
    Text += ", bit 7 set: taken as " + Hex(Taken, 2);
  }
  Text += ": level setting " + std::to_string(Taken & DEBUG_CONFIGURATION_LEVEL_MASK) + ", " +
          MessagesPassing(DebugLevelMask(Taken)) + ", " + Sinks(Taken);
  Text += "; " + Hex(ASSERT_HALT_PORT, 3) + " reads " + Hex(static_cast<unsigned>(HaltByte), 2) + ": " +
          Halt(static_cast<unsigned>(HaltByte));
  std::printf("%s\n", Text.c_str());
  return 0;
}

int Ports() {
  std::printf("# The boot's I/O ports, written by the build (Tools/BootFacts) from the module's and the harness's headers.\n");
  std::printf("corvale_debug_configuration_port=%s\n", Hex(DEBUG_CONFIGURATION_PORT, 3).c_str());
  std::printf("corvale_assertion_halt_port=%s\n", Hex(ASSERT_HALT_PORT, 3).c_str());
  std::printf("corvale_fixed_uart_base=%s\n", Hex(FIXED_UART_BASE, 3).c_str());
  std::printf("corvale_platform_uart_base=%s\n", Hex(PLATFORM_UART_DEFAULT_BASE, 3).c_str());
  std::printf("corvale_debug_console_port=%s\n", Hex(HarnessPorts::DebugConsole, 2).c_str());
  std::printf("corvale_debug_exit_port=%s\n", Hex(HarnessPorts::DebugExit, 2).c_str());
  return 0;
}

}  // namespace

int main(int Count, char **Arguments) {
  const std::string Command = Count > 1 ? Arguments[1] : "";
  if (Command == "ports" && Count == 2) {
    return Ports();
  }
  if (Command == "configuration" && Count == 4) {
    return Configuration(Arguments[2], Arguments[3]);
  }
  return Usage();
}
