// Walking and creating HOBs through the PEI services; nothing is cached between calls.
#pragma once

#include <Pi/PiHob.h>

void *GetHobListHead();
void *FindNextGuidTypeHob(const void *HobStart);
void *FindFirstGuidHob(const EFI_GUID *Guid);
void *CreatePeiHob(UINT16 Type, UINT16 Length);
void *BuildGuidDataHob(const EFI_GUID *Guid, UINTN DataLength);
