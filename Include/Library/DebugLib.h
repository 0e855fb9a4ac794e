// Debug messages, assertion reports and the checks built on them.
#pragma once

#include <Base.h>

inline constexpr UINTN DEBUG_INIT = 0x00000001;
inline constexpr UINTN DEBUG_WARN = 0x00000002;
inline constexpr UINTN DEBUG_LOAD = 0x00000004;
inline constexpr UINTN DEBUG_FS = 0x00000008;
inline constexpr UINTN DEBUG_INFO = 0x00000040;
inline constexpr UINTN DEBUG_DISPATCH = 0x00000080;
inline constexpr UINTN DEBUG_VARIABLE = 0x00000100;
inline constexpr UINTN DEBUG_BM = 0x00000400;
inline constexpr UINTN DEBUG_BLKIO = 0x00001000;
inline constexpr UINTN DEBUG_NET = 0x00004000;
inline constexpr UINTN DEBUG_UNDI = 0x00010000;
inline constexpr UINTN DEBUG_LOADFILE = 0x00020000;
inline constexpr UINTN DEBUG_ERROR = 0x80000000;

// The module name that every assertion report carries, written into the report's format as it is built.
#define DEBUG_MODULE_NAME "Corvale"

void DebugPrint(UINTN ErrorLevel, const CHAR8 *Format, ...);

void DebugAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);

// The report of a failed check names the source file and line of the check itself, so each check is a
// macro expanded where it stands. The file is named by its base name (__FILE_NAME__), the same on every
// machine and in every folder.
#define DEBUG_CHECK(Condition, Description)             \
  do {                                                  \
    if (!(Condition)) {                                 \
      DebugAssert(__FILE_NAME__, __LINE__, Description); \
    }                                                   \
  } while (0)

#define ASSERT(Expression) DEBUG_CHECK(Expression, #Expression)

// A check that also guards what follows: reports a failed Condition as DEBUG_CHECK does and gives whether
// it held, so that the guard tests the very condition that the report names:
//   if (!ASSERT_HOLDS(Buffer != ((void *) 0))) { return ...; }
// Always inline, as the checks' macros are: the test is made where the check stands, with no call.
[[gnu::always_inline]] inline bool DebugCheckHolds(bool Holds, const CHAR8 *FileName, UINTN LineNumber,
                                                   const CHAR8 *Description) {
  if (!Holds) {
    DebugAssert(FileName, LineNumber, Description);
  }
  return Holds;
}

#define DEBUG_CHECK_HOLDS(Condition, Description) DebugCheckHolds((Condition), __FILE_NAME__, __LINE__, Description)
#define ASSERT_HOLDS(Expression) DEBUG_CHECK_HOLDS(Expression, #Expression)

// The report of a failed status check, made once for every check: `DebugPrint` at the error level of the
// check's format ("\nASSERT_EFI_ERROR (Status = %r)\n" or "\nASSERT_RETURN_ERROR (Status = %r)\n", chosen by
// Check) with Status, then `DebugAssert` of the file and line of the check with the status checks' text.
// The check is named by a small number, not by its format's address: one constant less at each check.
enum DEBUG_STATUS_CHECK_KIND : UINTN { DEBUG_EFI_ERROR_CHECK, DEBUG_RETURN_ERROR_CHECK };
void DebugAssertStatus(EFI_STATUS Status, const CHAR8 *FileName, UINTN LineNumber, DEBUG_STATUS_CHECK_KIND Check);

#define DEBUG_STATUS_CHECK(StatusValue, Check)                             \
  do {                                                                    \
    EFI_STATUS CheckedStatus_ = (StatusValue);                            \
    if (RETURN_ERROR(CheckedStatus_)) {                                   \
      DebugAssertStatus(CheckedStatus_, __FILE_NAME__, __LINE__, Check); \
    }                                                                     \
  } while (0)

#define ASSERT_EFI_ERROR(StatusValue) DEBUG_STATUS_CHECK(StatusValue, DEBUG_EFI_ERROR_CHECK)
#define ASSERT_RETURN_ERROR(StatusValue) DEBUG_STATUS_CHECK(StatusValue, DEBUG_RETURN_ERROR_CHECK)

// A status check that also guards what follows, as ASSERT_HOLDS does for a condition: reports an error
// status as ASSERT_EFI_ERROR does and gives whether the status was no error.
[[gnu::always_inline]] inline bool DebugStatusHolds(EFI_STATUS Status, const CHAR8 *FileName, UINTN LineNumber,
                                                    DEBUG_STATUS_CHECK_KIND Check) {
  if (RETURN_ERROR(Status)) {
    DebugAssertStatus(Status, FileName, LineNumber, Check);
    return false;
  }
  return true;
}

#define ASSERT_EFI_ERROR_HOLDS(StatusValue) \
  DebugStatusHolds((StatusValue), __FILE_NAME__, __LINE__, DEBUG_EFI_ERROR_CHECK)
