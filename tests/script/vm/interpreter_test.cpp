// The interpreter run on compiled scripts: arithmetic, strings, arrays,
// objects and calls give the instruction set's results, and every failure
// ends the run with its report, an unwound stack and a failed call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "script_world.h"

namespace {

using GSRuntime::Slot;
using vm_test::LogCapture;

// These are the edge values the wrapping cases start from.
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

Slot I(int32_t value)
{
    return Slot::FromInt(value);
}

Slot F(float value)
{
    return Slot::FromFloat(value);
}

// The float's raw bits, so results compare bit for bit, which keeps -0.0 (sign bit only) apart
// from 0.0 (all zero).
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One method per case: "public RET Mi(PARAMS) { BODY }", on line i + 3 after
// the extra classes.
struct Case {
    const char* ret;
    const char* params;
    const char* body;
    // The arguments are passed in parameter order.
    std::vector<Slot> args;
    // Ints and bools compare as their value, with a bool as 1 or 0; floats compare through Bits.
    uint32_t expected;  // the result's 32 bits
};

std::string MethodsSource(const std::vector<Case>& cases, const std::string& extra = "")
{
    std::string source = "include \"gs.gs\"\n" + extra + "class Calc isclass GameObject {\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        source += std::string("  public ") + cases[i].ret + " M" + std::to_string(i) + "(" + cases[i].params + ") { " +
                  cases[i].body + " }\n";
    }
    return source + "};\n";
}

// Builds the machine's signature, keeping each parameter's text up to its first space. For
// example, "int a, int b" at index 0 gives "$int@Calc::M0(int,int)", and empty parameters give
// "()". Each parameter must be written as a type, a space and a name.
std::string Signature(const Case& c, size_t i)
{
    std::string params;
    for (const char* at = c.params; *at != '\0';) {
        const char* space = std::strchr(at, ' ');
        const char* comma = std::strchr(at, ',');
        if (!params.empty())
            params += ",";
        params.append(at, space);
        if (comma == nullptr)
            break;
        at = comma + 1;
        // Skips the spaces after a comma so the next type starts cleanly.
        while (*at == ' ')
            ++at;
    }
    return std::string("$") + c.ret + "@Calc::M" + std::to_string(i) + "(" + params + ")";
}

// The ScriptWorld base provides Build, Make, Call and CallString on a fresh machine per test.
class Interpreter : public vm_test::ScriptWorld {
protected:
    // Builds all the cases into one class, makes one Calc object and calls M0, M1 and so on in
    // turn. ASSERT stops at the first call that cannot be made.
    void RunTable(const std::vector<Case>& cases, const std::string& extra = "")
    {
        ASSERT_TRUE(Build(MethodsSource(cases, extra)));
        GSRuntime::GSObject* calc = Make("Calc");
        for (size_t i = 0; i < cases.size(); ++i) {
            Slot result = Slot::FromInt(0);
            ASSERT_TRUE(Call(calc, Signature(cases[i], i), cases[i].args, &result)) << cases[i].body;
            // Comparing the raw word checks int, bool and float results alike.
            EXPECT_EQ(result.AsWord(), cases[i].expected) << cases[i].body << " = " << result.AsInt();
        }
    }
};

TEST_F(Interpreter, IntegerArithmeticWrapsAndFollowsItsRules)
{
    // 65536 × 65537 is 2^32 + 65536 and wraps to 65536. Division truncates toward zero, so -7 / 2
    // is -3 and -7 % 2 is -1. INT_MIN / -1 gives INT_MIN and % gives 0 without failing. The shift
    // count uses its low 5 bits, so 1 << 33 is 2. >> shifts in zeros: -1 >> 28 is 15.
    const std::vector<Case> cases = {
        {"int", "int a, int b", "return a + b;", {I(kInt32Max), I(1)}, uint32_t(kInt32Min)},
        {"int", "int a, int b", "return a - b;", {I(kInt32Min), I(1)}, uint32_t(kInt32Max)},
        {"int", "int a, int b", "return a * b;", {I(65536), I(65537)}, 65536},
        {"int", "int a, int b", "return a / b;", {I(-7), I(2)}, uint32_t(-3)},
        {"int", "int a, int b", "return a % b;", {I(-7), I(2)}, uint32_t(-1)},
        {"int", "int a, int b", "return a / b;", {I(kInt32Min), I(-1)}, uint32_t(kInt32Min)},
        {"int", "int a, int b", "return a % b;", {I(kInt32Min), I(-1)}, 0},
        {"int", "int a", "return -a;", {I(kInt32Min)}, uint32_t(kInt32Min)},
        {"int", "int a", "a++; return a;", {I(kInt32Max)}, uint32_t(kInt32Min)},
        {"int", "int a", "a--; return a;", {I(kInt32Min)}, uint32_t(kInt32Max)},
        {"int", "int a, int b", "return a << b;", {I(1), I(33)}, 2},
        {"int", "int a, int b", "return a >> b;", {I(-1), I(28)}, 15},
        {"int", "int a, int b", "return a & b;", {I(12), I(10)}, 8},
        {"int", "int a, int b", "return a | b;", {I(12), I(10)}, 14},
        {"int", "int a, int b", "return a ^ b;", {I(12), I(10)}, 6},
        {"int", "int a", "return ~a;", {I(0)}, uint32_t(-1)},
        {"bool", "int a, int b", "return a > b;", {I(kInt32Max), I(-1)}, 1},
        {"bool", "int a, int b", "return a < b;", {I(kInt32Min), I(1)}, 1},
        {"bool", "int a, int b", "return a <= b;", {I(3), I(3)}, 1},
        {"bool", "int a, int b", "return a >= b;", {I(2), I(3)}, 0},
        {"bool", "int a, int b", "return a == b;", {I(3), I(3)}, 1},
        {"bool", "int a, int b", "return a != b;", {I(3), I(3)}, 0},
        {"bool", "int a, int b", "return a and b;", {I(3), I(0)}, 0},
        {"int", "int a, int b", "if (a or b) return 1; return 0;", {I(0), I(5)}, 1},
        {"bool", "int a", "return !a;", {I(0)}, 1},
        {"float", "int a", "return (float)a;", {I(-3)}, Bits(-3.0f)},
        {"int",
         "int a",
         "switch (a) { case -5: return 1; case 0: return 2; case 7: return 3; default: return 4; } return 0;",
         {I(-5)},
         1},
        {"int",
         "int a",
         "switch (a) { case -5: return 1; case 0: return 2; case 7: return 3; default: return 4; } return 0;",
         {I(7)},
         3},
        {"int",
         "int a",
         "switch (a) { case -5: return 1; case 0: return 2; case 7: return 3; default: return 4; } return 0;",
         {I(3)},
         4},
        {"int",
         "int a",
         "int i; int t = 0; for (i = 0; i < a; i++) { if (i == 2) continue; t = t + i; } return t;",
         {I(5)},
         8},
        {"int", "int a", "int t = 0; while (a > 0) { a--; t = t + 2; if (t > 6) break; } return t;", {I(10)}, 8},
    };
    // The loop adds 0, 1, 3 and 4, skipping i == 2, for 8. The while loop adds 2 until t passes 6
    // and stops at 8.
    RunTable(cases);
}

TEST_F(Interpreter, FloatArithmeticFollowsItsRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1 / -0.0 gives -infinity, and negating 0.0 gives -0.0. A cast to int truncates toward zero,
    // and 3e9 or NaN cast to int give INT_MIN. For !, -0.0 counts as non-zero while 0.0 does not.
    const std::vector<Case> cases = {
        {"float", "float a, float b", "return a + b;", {F(1.5f), F(2.25f)}, Bits(3.75f)},
        {"float", "float a, float b", "return a - b;", {F(1.5f), F(2.25f)}, Bits(-0.75f)},
        {"float", "float a, float b", "return a * b;", {F(1.5f), F(2.0f)}, Bits(3.0f)},
        {"float", "float a, float b", "return a / b;", {F(1.0f), F(-0.0f)}, Bits(-INFINITY)},
        {"float", "float a, float b", "return a / b;", {F(1.0f), F(4.0f)}, Bits(0.25f)},
        {"float", "float a", "return -a;", {F(0.0f)}, Bits(-0.0f)},
        {"float", "float a", "a++; return a;", {F(1.5f)}, Bits(2.5f)},
        {"int", "float a", "return (int)a;", {F(2.9f)}, 2},
        {"int", "float a", "return (int)a;", {F(-2.9f)}, uint32_t(-2)},
        {"int", "float a", "return (int)a;", {F(3.0e9f)}, uint32_t(kInt32Min)},
        {"int", "float a", "return (int)a;", {F(nan)}, uint32_t(kInt32Min)},
        {"bool", "float a, float b", "return a == b;", {F(nan), F(1.0f)}, 1},
        {"bool", "float a, float b", "return a < b;", {F(-1.0f), F(1.0f)}, 1},
        {"bool", "float a", "return !a;", {F(-0.0f)}, 0},
        {"bool", "float a", "return !a;", {F(0.0f)}, 1},
    };
    RunTable(cases);
}

TEST_F(Interpreter, StringsFollowTheirRules)
{
    struct StringCase {
        const char* body;
        const char* expected;
    };
    // A float joins a string with six decimals. Ranges are clamped to the string. Writing past the
    // end pads with spaces, so s[4] on "ab" gives "ab  x". Assigning null to a range deletes it.
    // Null acts as "" when joining and comparing. 233 stored as a character reads back as 233 −
    // 256 = -23.
    const StringCase cases[] = {
        {"return \"ab\" + 12;", "ab12"},
        {"return \"f\" + 1.5;", "f1.500000"},
        {"return \"b\" + true;", "btrue"},
        {"string s = \"abcdef\"; return s[1, 3];", "bc"},
        {"string s = \"abc\"; return s[-5, 100];", "abc"},
        {"string s = \"ab\"; s[4] = 'x'; return s;", "ab  x"},
        {"string s = \"ab\"; s[1] = 'x'; return s;", "ax"},
        {"string s = \"abcdef\"; s[1, 3] = \"XYZ\"; return s;", "aXYZdef"},
        {"string s = \"abcdef\"; s[1, 3] = null; return s;", "adef"},
        {"string s = \"abc\"; string n = null; return s + n;", "abc"},
        {"string n = null; return n + n;", ""},
        {"string s = \"a\"; s[0] = 233; return \"\" + s[0];", "-23"},
        {"string a = \"apple\"; if (a < \"banana\") return \"less\"; return \"more\";", "less"},
        {"string n = null; if (n == \"\") return \"equal\"; return \"differ\";", "equal"},
        {"string n = null; if (n < \"a\") return \"less\"; return \"not\";", "less"},
        {"string n = null; if (\"a\" > n) return \"more\"; return \"not\";", "more"},
        {"return Str.Find(\"a,b,x\", \"x\", 0) + \"\";", "4"},
    };
    // These methods take no arguments, so this class needs no GameObject base and no Case table.
    std::string source = "include \"gs.gs\"\nclass Texts {\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        source += "  public string S" + std::to_string(i) + "() { " + cases[i].body + " }\n";
    source += "};\n";
    ASSERT_TRUE(Build(source));
    GSRuntime::GSObject* texts = Make("Texts");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CallString(texts, "$string@Texts::S" + std::to_string(i) + "()"), cases[i].expected) << cases[i].body;
}

TEST_F(Interpreter, ArraysAndObjectsFollowTheirRules)
{
    // Derived has two bases, and its Value adds 10 to Base's.
    const std::string extra =
        "class Base { public int v = 1; public int Value() { return v; } public int Twice() { return 2 * Value(); } "
        "};\n"
        "class Other { public int w; };\n"
        "class Derived isclass Other, Base { public int Value() { return 10 + inherited(); } };\n";
    // Writing x[10] grows the empty array to 11 zeros, giving 11 × 100 + 5 + 0 = 1105. Removing
    // x[1, 3] leaves 3 elements, so 3 × 10 + 7 = 37. Twice on a Derived calls the override, giving
    // 2 × (10 + 1) = 22. A failed cast gives null, and the same object compares equal through
    // either base.
    const std::vector<Case> cases = {
        {"int", "int a", "int[] x = new int[0]; x[10] = a; return x.size() * 100 + x[10] + x[9];", {I(5)}, 1105},
        {"int",
         "int a",
         "int[] x = new int[3]; x[0] = 1; x[1] = 2; x[2] = 3; int[] y = x[-5, 100]; return y.size();",
         {I(0)},
         3},
        {"int", "int a", "int[] x = new int[5]; x[0] = 7; x[1, 3] = null; return x.size() * 10 + x[0];", {I(0)}, 37},
        {"int", "int a", "int[] x = new int[2]; x[1] = 9; int[] y = new int[0]; y.copy(x); return y[1];", {I(0)}, 9},
        {"int",
         "int a",
         "string[] s = new string[2]; s[0] = \"a\"; s[1] = s[0] + \"b\"; string[] t = s[1, 2]; return t[0].size();",
         {I(0)},
         2},
        {"int", "int a", "Base b = new Derived(); return b.Twice();", {I(0)}, 22},
        {"int", "int a", "Base b = new Base(); return b.Twice();", {I(0)}, 2},
        {"bool", "int a", "Base b = new Derived(); return b.isclass(Other);", {I(0)}, 1},
        {"bool", "int a", "Base b = new Base(); return b.isclass(Derived);", {I(0)}, 0},
        {"bool", "int a", "Base b = new Derived(); Derived d = cast<Derived>(b); return d != null;", {I(0)}, 1},
        {"bool", "int a", "Base b = new Base(); Derived d = cast<Derived>(b); return d == null;", {I(0)}, 1},
        {"bool",
         "int a",
         "Derived d = new Derived(); Base b = d; Other o = d; return (object)b == (object)o;",
         {I(0)},
         1},
        {"int", "int a", "Base b = new Base(); b.v = a; return b.Value();", {I(42)}, 42},
        {"bool", "int a", "Calc c = new Calc(); return c.GetId() > 0;", {I(0)}, 1},
    };
    RunTable(cases, extra);
}

// A failure of each kind: the report names the code, the line and the file;
// the stack is dumped and unwound; the call fails; nothing stays alive.
TEST_F(Interpreter, EveryFailureEndsTheRunWithItsReport)
{
    const std::string extra = "class Plain { public int v; public int Get() { return v; } };\n"
                              "class Counter { public int Deep(int a) { return Deep(a + 1) + 1; } };\n"
                              "class Fancy isclass Plain { public int w; };\n";
    struct Failure {
        Case c;
        const char* code;
        // 0 selects the case's own method line; Deep's failure is reported on Counter's line
        // instead.
        int line = 0;  // 0: the case's own method
    };
    // Both x[3, a] with a = 1, a range ending before it starts, and s[2] on "ab" are out of
    // bounds. The failed cast leaves f null for Get. An empty code marks a call that must succeed.
    const std::vector<Failure> failures = {
        {{"int", "int a, int b", "return a / b;", {I(1), I(0)}, 0}, "ER_DivideByZero"},
        {{"int", "int a, int b", "return a % b;", {I(1), I(0)}, 0}, "ER_DivideByZero"},
        {{"float", "float a, float b", "return a / b;", {F(1.0f), F(0.0f)}, 0}, "ER_DivideByZero"},
        {{"int", "int a", "int[] x; return x[0];", {I(0)}, 0}, "ER_NullArrayReference"},
        {{"int", "int a", "int[] x = new int[2]; return x[a];", {I(5)}, 0}, "ER_ArrayOutOfBounds"},
        {{"int", "int a", "int[] x = new int[2]; x[a] = 1; return 0;", {I(-1)}, 0}, "ER_ArrayOutOfBounds"},
        {{"int", "int a", "int[] x = new int[4]; int[] y = x[3, a]; return 0;", {I(1)}, 0}, "ER_ArrayOutOfBounds"},
        {{"int", "int a", "string s; return s[0];", {I(0)}, 0}, "ER_NullStringReference"},
        {{"int", "int a", "string s = \"ab\"; return s[a];", {I(2)}, 0}, "ER_StringOutOfBounds"},
        {{"int", "int a", "Plain p; return p.Get();", {I(0)}, 0}, "ER_NullReference"},
        {{"int", "int a", "Plain p; return p.v;", {I(0)}, 0}, "ER_NullReference"},
        {{"int", "int a", "Plain p = new Plain(); Fancy f = cast<Fancy>(p); return f.Get();", {I(0)}, 0},
         "ER_NullReference"},
        {{"int", "int a", "Counter c = new Counter(); return c.Deep(a);", {I(0)}, 0}, "ER_StackOverflow", 3},
        {{"int", "int a", "while (true) { a++; } return a;", {I(0)}, 0}, "ER_Timeout"},
        {{"int", "int a", "SendMessage(me, null, \"x\"); return 0;", {I(0)}, 0}, "ER_Exception"},
        {{"int", "int a", "Sleep(1.0); return 0;", {I(0)}, 0}, ""},
        {{"int", "int a", "wait () { on \"Ping\", \"\": return 1; } return 0;", {I(0)}, 0}, "ER_ThreadError"},
        {{"int", "int a", "return Missing(a);", {I(0)}, 0}, "ER_NativeCallError"},
    };
    std::vector<Case> cases;
    for (const Failure& failure : failures)
        cases.push_back(failure.c);
    std::string source = MethodsSource(cases, extra);
    const std::string head = "class Calc isclass GameObject {\n";
    // The native declaration adds a line after the class head. With the include and three extra
    // lines, method i is therefore on line i + 7.
    source.insert(source.find(head) + head.size(), "  public native int Missing(int a);\n");
    ASSERT_TRUE(Build(source));
    GSRuntime::GSObject* calc = Make("Calc");
    for (size_t i = 0; i < failures.size(); ++i) {
        // A fresh capture per call means each report is checked only against its own call's log.
        LogCapture log;
        Slot result = Slot::FromInt(0);
        const bool ok = Call(calc, Signature(cases[i], i), cases[i].args, &result);
        if (failures[i].code[0] == '\0') {
            // Sleeping on the main thread does nothing.
            EXPECT_TRUE(ok) << cases[i].body;
            continue;
        }
        EXPECT_FALSE(ok) << cases[i].body;
        const std::string report = std::string("Thread Exception: ") + failures[i].code + ", line " +
                                   std::to_string(failures[i].line != 0 ? failures[i].line : int(i) + 7) +
                                   ", file test.gs";
        // On failure the first captured line is printed to show what was logged instead.
        EXPECT_TRUE(log.Contains(report)) << cases[i].body << "\n" << (log.Taken().empty() ? "" : log.Taken()[0]);
        EXPECT_TRUE(log.Contains("Stack Dump...")) << cases[i].body;
        // After each failure the main thread's stack must be fully unwound, with no top slot and
        // no current frame.
        GSRuntime::GSThread* main = GSMachine::Get()->MainThread();
        EXPECT_EQ(main->Stack().TopIndex(), -1) << cases[i].body;
        EXPECT_EQ(main->Stack().CurrentFrame(), nullptr) << cases[i].body;
    }
}

}  // namespace
