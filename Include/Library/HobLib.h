// Walking and creating HOBs through the PEI services; nothing is cached between calls.
#pragma once

#include <Pi/PiHob.h>

void *GetHobListHead();
MODULE_REGISTER_ARGUMENTS void *FindNextGuidTypeHob(const void *HobStart);
MODULE_REGISTER_ARGUMENTS void *FindFirstGuidHob(const EFI_GUID *Guid);
MODULE_REGISTER_ARGUMENTS void *CreatePeiHob(UINT16 Type, UINT16 Length);
MODULE_REGISTER_ARGUMENTS void *BuildGuidDataHob(const EFI_GUID *Guid, UINTN DataLength);
