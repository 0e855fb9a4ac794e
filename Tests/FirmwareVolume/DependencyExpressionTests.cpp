// Dependency expressions: their value against the installed PPIs, and the malformed ones refused.
#include <DependencyExpression.h>

#include <FfsImage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// The GUIDs are kept as text so that they can be joined into expressions. IsInstalled looks them
// up by exact text, so they must be spelled the way GuidText writes them, in upper case.
const std::string X = "1D0A0C41-11A1-4E01-8001-000000000001";
const std::string Y = "1D0A0C42-11A1-4E01-8001-000000000002";
const std::string Z = "1D0A0C43-11A1-4E01-8001-000000000003";

struct INSTALLED {
  std::set<std::string> Guids;
  int Asked = 0;
};

// The evaluator calls this for the GUID of a PUSH and passes back the Context pointer it was
// given, which must therefore point to an INSTALLED.
BOOLEAN IsInstalled(void *Context, const EFI_GUID *Guid) {
  auto *Installed = static_cast<INSTALLED *>(Context);
  Installed->Asked++;
  return Installed->Guids.count(FfsImage::GuidText(*Guid)) != 0;
}

// Serves expressions that are expected to parse; a parse error is recorded as a test failure and
// the bytes are still returned. The malformed expressions below are written as opcodes instead,
// since they have to reach the checker without the parser.
FfsImage::Bytes Expression(const std::string &Text) {
  FfsImage::Bytes Bytes;
  std::string Error;
  EXPECT_TRUE(FfsImage::ParseDependencyExpression(Text, Bytes, Error)) << Error;
  return Bytes;
}

// Compiles the text and evaluates it against a fresh INSTALLED, so no case sees the PPIs of
// another.
bool Value(const std::string &Text, std::set<std::string> Installed) {
  const FfsImage::Bytes Bytes = Expression(Text);
  INSTALLED Context{std::move(Installed)};
  return DependencyExpressionEvaluate(Bytes.data(), static_cast<UINT32>(Bytes.size()), IsInstalled, &Context);
}

TEST(DependencyExpression, Values) {
  struct CASE {
    std::string Text;
    std::set<std::string> Installed;
    bool Expected;
  };
  // PUSH puts a GUID's installed state on the stack and the operators replace their operands by
  // the result. With X and Y installed, the three-GUID program goes: true, true, NOT makes the
  // second false, AND gives false, Z pushes false, OR gives false. Installing Z as well turns the
  // last step true.
  const CASE Cases[] = {
      {"TRUE END", {}, true},
      {"FALSE END", {X}, false},
      {"PUSH " + X + " END", {}, false},
      {"PUSH " + X + " END", {X}, true},
      {"PUSH " + X + " END", {Y}, false},
      {"PUSH " + X + " NOT END", {}, true},
      {"PUSH " + X + " NOT END", {X}, false},
      {"PUSH " + X + " PUSH " + Y + " AND END", {X}, false},
      {"PUSH " + X + " PUSH " + Y + " AND END", {X, Y}, true},
      {"PUSH " + X + " PUSH " + Y + " OR END", {Y}, true},
      {"PUSH " + X + " PUSH " + Y + " OR END", {Z}, false},
      // Order matters for the operands of a postfix program: (X AND NOT Y) OR Z.
      {"PUSH " + X + " PUSH " + Y + " NOT AND PUSH " + Z + " OR END", {X}, true},
      {"PUSH " + X + " PUSH " + Y + " NOT AND PUSH " + Z + " OR END", {X, Y}, false},
      {"PUSH " + X + " PUSH " + Y + " NOT AND PUSH " + Z + " OR END", {X, Y, Z}, true},
      {"TRUE FALSE AND NOT END", {}, true},
      {"FALSE FALSE OR TRUE AND END", {}, false},
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ(Value(Case.Text, Case.Installed), Case.Expected) << Case.Text;
  }
}

TEST(DependencyExpression, AGuidIsReadAtAnyAlignment) {
  FfsImage::Bytes Bytes = Expression("PUSH " + Y + " END");
  // One byte in front moves the expression by one address, so between them the two layouts put the
  // GUID behind the one-byte PUSH opcode at an odd and at an even address.
  FfsImage::Bytes Shifted(1, 0);
  Shifted.insert(Shifted.end(), Bytes.begin(), Bytes.end());
  INSTALLED Context{{Y}};
  // The length is that of Bytes, without the padding byte. Y alone is installed, so a true result
  // also shows that the GUID's 16 bytes were read correctly.
  EXPECT_TRUE(DependencyExpressionEvaluate(Shifted.data() + 1, static_cast<UINT32>(Bytes.size()), IsInstalled, &Context));
}

TEST(DependencyExpression, MalformedOnesAreRefusedAndEvaluateFalse) {
  struct CASE {
    FfsImage::Bytes Bytes;
    const char *Reason;
  };
  const uint8_t Push = EFI_DEP_PUSH;
  FfsImage::Bytes PushX = Expression("PUSH " + X + " END");
  // PUSH, 16 GUID bytes and END make 18 bytes. Without END 17 are left, and ShortGuid keeps 14 of
  // them: the opcode and 13 bytes of the GUID.
  PushX.pop_back();
  FfsImage::Bytes ShortGuid(PushX.begin(), PushX.end() - 3);
  FfsImage::Bytes Deep;
  // The bound is inclusive, so this pushes 33 values, one more than the 32 accepted further down.
  // Deep has no END either, yet the expected reason is the depth, so the depth has to be noticed
  // at the push and not after the scan.
  for (int Index = 0; Index <= 32; Index++) {
    Deep.push_back(EFI_DEP_TRUE);
  }
  // A lone END counts as an operator without its operand, because it needs one value to return.
  // Where an expression has two faults, the reason belongs to the one met first: SOR at the start,
  // for example.
  const CASE Cases[] = {
      {{}, "its dependency expression is empty"},
      {{EFI_DEP_TRUE}, "its dependency expression has no END"},
      {PushX, "its dependency expression has no END"},
      {ShortGuid, "its dependency expression ends inside the GUID of a PUSH"},
      {{Push}, "its dependency expression ends inside the GUID of a PUSH"},
      {{EFI_DEP_END}, "its dependency expression has an operator without its operands"},
      {{EFI_DEP_TRUE, EFI_DEP_AND, EFI_DEP_END}, "its dependency expression has an operator without its operands"},
      {{EFI_DEP_NOT, EFI_DEP_END}, "its dependency expression has an operator without its operands"},
      {{EFI_DEP_TRUE, EFI_DEP_TRUE, EFI_DEP_END}, "its dependency expression leaves more than one value at END"},
      {{EFI_DEP_TRUE, EFI_DEP_END, EFI_DEP_END}, "its dependency expression has bytes after END"},
      {{EFI_DEP_TRUE, EFI_DEP_END, 0x00}, "its dependency expression has bytes after END"},
      {{EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END}, "its dependency expression holds BEFORE, AFTER or SOR, which a PEIM's cannot"},
      {{EFI_DEP_BEFORE}, "its dependency expression holds BEFORE, AFTER or SOR, which a PEIM's cannot"},
      {{EFI_DEP_AFTER}, "its dependency expression holds BEFORE, AFTER or SOR, which a PEIM's cannot"},
      {{0x0A, EFI_DEP_END}, "its dependency expression holds an unknown opcode"},
      {{EFI_DEP_TRUE, 0xFF, EFI_DEP_END}, "its dependency expression holds an unknown opcode"},
      {Deep, "its dependency expression is too deep"},
  };
  // The checker must name the reason and the evaluator must give false for the same bytes. X is
  // installed so that PushX, which lacks just its END, would come out true if the evaluator
  // accepted whatever value was left. The empty case passes length 0 with a pointer that may be
  // null.
  for (const CASE &Case : Cases) {
    const char *Reason = nullptr;
    EXPECT_FALSE(DependencyExpressionCheck(Case.Bytes.data(), static_cast<UINT32>(Case.Bytes.size()), &Reason));
    EXPECT_STREQ(Reason, Case.Reason);
    INSTALLED Context{{X}};
    EXPECT_FALSE(DependencyExpressionEvaluate(Case.Bytes.data(), static_cast<UINT32>(Case.Bytes.size()), IsInstalled,
                                              &Context));
  }
}

TEST(DependencyExpression, ThirtyTwoValuesDeepIsWellFormed) {
  FfsImage::Bytes Bytes(32, EFI_DEP_TRUE);
  // An AND takes two values and leaves one, so 31 of them bring the 32 values down to the single
  // one END requires.
  Bytes.insert(Bytes.end(), 31, EFI_DEP_AND);
  Bytes.push_back(EFI_DEP_END);
  const char *Reason = nullptr;
  EXPECT_TRUE(DependencyExpressionCheck(Bytes.data(), static_cast<UINT32>(Bytes.size()), &Reason)) << Reason;
  INSTALLED Context;
  EXPECT_TRUE(DependencyExpressionEvaluate(Bytes.data(), static_cast<UINT32>(Bytes.size()), IsInstalled, &Context));
  // Index 31 is the last value pushed, so it is an operand of the first AND, and its FALSE is
  // carried through the other 30.
  Bytes[31] = EFI_DEP_FALSE;
  EXPECT_FALSE(DependencyExpressionEvaluate(Bytes.data(), static_cast<UINT32>(Bytes.size()), IsInstalled, &Context));
}

TEST(DependencyExpression, AsText) {
  struct CASE {
    FfsImage::Bytes Bytes;
    std::string Text;
  };
  // Text stops at the first byte that cannot be decoded, shown as ? and its value, so the END
  // after 0x0A is not printed. A PUSH with too few GUID bytes is shown the same way, by its own
  // opcode 0x02.
  const CASE Cases[] = {
      {Expression("TRUE END"), "TRUE END"},
      {Expression("PUSH " + X + " PUSH " + Y + " NOT AND FALSE OR END"), "PUSH " + X + " PUSH " + Y + " NOT AND FALSE OR END"},
      {{EFI_DEP_TRUE, 0x0A, EFI_DEP_END}, "TRUE ?0x0A"},
      {{EFI_DEP_PUSH, 1, 2}, "?0x02"},
  };
  for (const CASE &Case : Cases) {
    char Text[200];
    DependencyExpressionToText(Case.Bytes.data(), static_cast<UINT32>(Case.Bytes.size()), Text, sizeof(Text));
    EXPECT_EQ(std::string(Text), Case.Text);
  }
  // Cut short with "..." in a small buffer, never past it.
  const FfsImage::Bytes Long = Expression("PUSH " + X + " END");
  // The buffer is larger than the size passed for it, so a write past that size lands on a '#' and
  // can be seen.
  char Small[16];
  std::memset(Small, '#', sizeof(Small));
  DependencyExpressionToText(Long.data(), static_cast<UINT32>(Long.size()), Small, 12);
  // Size 12 leaves room for 11 characters and the zero: "PUSH 1D0" is 8 and the dots are 3. Index
  // 12 is the first byte outside.
  EXPECT_EQ(std::string(Small), "PUSH 1D0...");
  EXPECT_EQ(Small[12], '#');
}

}  // namespace
