// A PEIM's dependency expression: checked once when its file is found, evaluated against the installed
// PPIs each time the dispatcher considers the PEIM.
#pragma once

#include <Pi/PiDependency.h>

// The deepest stack an expression may build.
inline constexpr UINT32 DEPENDENCY_EXPRESSION_MAX_DEPTH = 32;

// A well-formed PEI expression: only PUSH GUID, AND, OR, NOT, TRUE, FALSE and END; every operator finds
// its operands; END is the last byte and leaves exactly one value. FALSE with *Reason otherwise.
BOOLEAN DependencyExpressionCheck(const UINT8 *Expression, UINT32 Length, const char **Reason);

typedef BOOLEAN (*DEPENDENCY_PPI_INSTALLED)(void *Context, const EFI_GUID *Guid);

// The value of a well-formed expression, PUSH GUID being TRUE when Installed says so. A malformed
// expression evaluates to FALSE.
BOOLEAN DependencyExpressionEvaluate(const UINT8 *Expression, UINT32 Length, DEPENDENCY_PPI_INSTALLED Installed,
                                     void *Context);

// Writes the expression as text ("PUSH 4358EEB8-BEBF-4F33-B5E7-3BCB75B7C21C NOT END"), cut short with
// "..." when Buffer is too small; always zero-terminated when Size > 0. A byte that is no PEI opcode
// shows as "?0xNN" and ends the text.
void DependencyExpressionToText(const UINT8 *Expression, UINT32 Length, CHAR8 *Buffer, UINTN Size);
