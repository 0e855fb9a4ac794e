// The host bench defines no operation inline: every one is a call into the simulated machine
// (PlatformOperations.cpp).
#pragma once
