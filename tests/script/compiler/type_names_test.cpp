// The compiler's vocabulary: the printing order of modifier names, type
// names by code, and the type code (and class name) of a type name.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/type_names.h"

namespace {

TEST(TypeNames, ModifiersPrintInTheirOrderSecuredBeforeDefine)
{
    struct Case {
        uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {0x0, ""},
        {0x1 | 0x4 | 0x80, "public static define "},
        {0x80 | 0x100, "secured define "},
        {0x1FF, "public native static final thread constructor game secured define "},
        {0x40 | 0x2, "native game "},
        {0x200, ""},  // no name for bits beyond 0x100
    };
    for (const Case& c : cases)
        EXPECT_EQ(GSCompiler::ModifierNames(c.bits), c.text) << std::hex << c.bits;
}

TEST(TypeNames, TypeNamesAndTheCodesOfNames)
{
    const char* const names[] = {"void",   "bool",  "int",     "float",    "string",   "object", "void[]",
                                 "bool[]", "int[]", "float[]", "string[]", "object[]", "",       "null"};
    for (int32_t code = 0; code < 14; ++code) {
        EXPECT_STREQ(GSCompiler::TypeName(code), names[code]) << code;
        if (code == 12)
            continue;
        std::string className = "untouched";
        EXPECT_EQ(GSCompiler::TypeCodeOfName(names[code], &className), code) << names[code];
    }
    EXPECT_STREQ(GSCompiler::TypeName(14), "illegal type");
    EXPECT_STREQ(GSCompiler::TypeName(-1), "illegal type");
    struct Case {
        const char* name;
        int32_t code;
        const char* className;
    };
    const Case classes[] = {
        {"Foo[]", 11, "Foo"},   {"Foo", 5, "Foo"}, {"Int", 5, "Int"},  // the names are exact, letter case included
        {"int []", 11, "int "},                                        // not "int[]": a class, cut by two characters
        {"A[]B", 11, "A["},                                            // "[]" anywhere makes an array; the last two go
    };
    for (const Case& c : classes) {
        std::string className;
        EXPECT_EQ(GSCompiler::TypeCodeOfName(c.name, &className), c.code) << c.name;
        EXPECT_EQ(className, c.className) << c.name;
    }
}

}  // namespace
