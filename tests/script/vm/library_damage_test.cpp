// Damaged library images: truncated, with huge counts, indexes out of range
// or mutated at random, they load with -1 (or a link result) and the
// machine's message, never a crash or a read past the image.
#include <gtest/gtest.h>

#include <random>

#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_object.h"
#include "vm_test_support.h"

namespace {

using GSRuntime::GSLibrary;
using vm_test::LogCapture;
using vm_test::MachineTest;
using vm_test::ScriptFolder;

const char* const kCart =
    "class Wheel { public int r = 1; public int Roll(int n) { return n * r; } };\n"
    "class Cart isclass Wheel {\n"
    "  Wheel[] wheels; string label = \"cart\";\n"
    "  public int Roll(int n) { int i; int sum = 0; for (i = 0; i < n; i++) sum = sum + i; return sum; }\n"
    "  public string Label() { return label + \" \" + r; }\n"
    "};\n";

class LibraryDamage : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ASSERT_TRUE(folder_.Compile("cart.gs", kCart));
        good_ = folder_.Bytes("cart.gsl");
        library_ = folder_.Register("cart.gsl");
    }
    // Loads `image` under the registered id; the load result.
    int LoadAs(const std::vector<uint8_t>& image)
    {
        folder_.Write("cart.gsl", image);
        int result = 0;
        GSLibrary* library = vm_test::Load(library_, &result);
        EXPECT_EQ(library != nullptr, result == 0);
        // Start the next attempt from an unloaded machine with the same entry.
        if (library != nullptr) {
            GSMachine::Get()->Init();
            library_ = folder_.Register("cart.gsl");
        }
        return result;
    }
    std::string MachineLine(int result) const
    {
        return "GSMachine: Error " + std::to_string(result) + " loading library " + folder_.Root() +
               "/cart.gsl (cart.gs)";
    }

    ScriptFolder folder_;
    std::vector<uint8_t> good_;
    vm_test::Library library_;
};

TEST_F(LibraryDamage, EveryTruncationIsAFormatError)
{
    ASSERT_EQ(LoadAs(good_), 0);
    LogCapture log;
    for (size_t length = 0; length < good_.size(); ++length) {
        log.Clear();
        const std::vector<uint8_t> image(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(LoadAs(image), -1) << "length " << length;
        ASSERT_FALSE(log.Taken().empty()) << "length " << length;
        // The header's name is in the message once it can be read.
        const std::string& last = log.Taken().back();
        EXPECT_EQ(last.rfind("GSMachine: Error -1 loading library " + folder_.Root() + "/cart.gsl (", 0), 0u) << last;
    }
}

TEST_F(LibraryDamage, HugeCountsAndIndexesOutOfRangeAreFormatErrors)
{
    const std::vector<size_t> sections = vm_test::SectionStarts(good_);
    ASSERT_EQ(sections.size(), 5u);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"dependency count", sections[0] + 8, 0x7FFFFFFF},
        {"string count", sections[1] + 8, 0xFFFFFFFF},
        {"first string offset", sections[1] + 12, 0x10000000},
        {"class reference count", sections[2] + 8, 0x20000000},
        {"dependency of class reference 0", sections[2] + 12, 7},
        {"name of class reference 0", sections[2] + 16, 100000},
        {"function reference count", sections[3] + 8, 0x15555556},
        {"class of function reference 0", sections[3] + 12, 99},
        {"class count", sections[4] + 8, 0xFFFFFFFF},
        {"section 2 size", sections[0], 0xFFFFFFF0},
        {"section 3 id", sections[1] + 4, 4},
        {"name length", 20, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good_;
        vm_test::WriteU32(&image, c.at, c.value);
        LogCapture log;
        EXPECT_EQ(LoadAs(image), -1) << c.what;
        EXPECT_FALSE(log.Taken().empty()) << c.what;
        if (!log.Taken().empty() && c.at != 20) {
            EXPECT_EQ(log.Taken().back(), MachineLine(-1)) << c.what;
        }
    }
}

TEST_F(LibraryDamage, AClassRecordThatCannotBeReadIsNamed)
{
    const std::vector<size_t> sections = vm_test::SectionStarts(good_);
    ASSERT_EQ(sections.size(), 5u);
    // Class 0 starts after the section header; its name index is word 2.
    const size_t first = sections[4] + 12;
    const size_t second = first + vm_test::ReadU32(good_, first);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* named;
    };
    const Case cases[] = {
        {"second class's sub-record 8 id", second + 20 + 12 * vm_test::ReadU32(good_, second + 16) + 4, 99, "Cart"},
        {"first class's base count", first + 16, 0x40000000, "Wheel"},
        {"first class's record id", first + 4, 8, "(unnamed)"},
        {"second class's instance size", second + vm_test::ReadU32(good_, second) - 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good_;
        vm_test::WriteU32(&image, c.at, c.value);
        LogCapture log;
        const int result = LoadAs(image);
        if (c.named == nullptr)
            continue;  // a position that need not hit a checked field
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(log.Taken(),
                  (std::vector<std::string>{std::string("GS Link error: Unable to initialise class '") + c.named + "'",
                                            MachineLine(-1)}))
            << c.what;
    }
}

TEST_F(LibraryDamage, RandomMutationsNeverCrash)
{
    std::mt19937 random(20240611);
    LogCapture log;
    int loaded = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> image = good_;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            const size_t at = random() % image.size();
            switch (random() % 3) {
            case 0:
                image[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                image[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            default:
                if (at + 4 <= image.size())
                    vm_test::WriteU32(&image, at & ~size_t(3), 0xFFFFFFFFu >> (random() % 32));
                break;
            }
        }
        const int result = LoadAs(image);
        EXPECT_TRUE(result == 0 || result == -1 || result == -2 || result == -3) << result;
        loaded += result == 0;
        log.Clear();
    }
    // Code bytes and the version are not checked: some mutants still load.
    EXPECT_GT(loaded, 0);
}

// The first position of a run of words in an image; npos when absent.
size_t FindWords(const std::vector<uint8_t>& image, const std::vector<uint32_t>& words)
{
    for (size_t at = 0; at + 4 * words.size() <= image.size(); ++at) {
        size_t i = 0;
        while (i < words.size() && vm_test::ReadU32(image, at + 4 * i) == words[i])
            ++i;
        if (i == words.size())
            return at;
    }
    return std::string::npos;
}

// One instance of every class made and torn down, as a host would.
int MakeEveryClass(GSLibrary* library)
{
    int made = 0;
    GSRuntime::GSContext context;
    for (uint32_t i = 0; i < library->ClassCount(); ++i) {
        GSRuntime::GSObject* object = new GSRuntime::GSObject;
        made += object->AttachScriptInstance(library->Class(i), &context);
        delete object;
    }
    return made;
}

// A command host loads library after library: a damaged twin of a library
// it loaded before must be refused, not crash the teardown of its instances.
// Engine isclass Part, Named lays out its own block at 0, Part's at 2 and
// Named's at 5 (title, a string, in word 7); its own references are words 9
// and 10.
TEST(LibraryLayoutDamage, ALayoutThatClobbersAReferenceOrABlockIsALinkError)
{
    GSMachine::Get()->Init();
    ScriptFolder folder;
    ASSERT_TRUE(folder.CompileCore());
    ASSERT_TRUE(folder.Compile(
        "hierarchy.gs", ScriptFolder::ReadText(std::string(KORVEL_TESTS_DIR) + "/script/vm/corpus/hierarchy.gs")));
    const std::vector<uint8_t> good = folder.Bytes("hierarchy.gsl");
    // Engine's layout entries {kind, word, value}, then its reference slots.
    const size_t layout = FindWords(good, {0, 2, 0xFFFFFFFE, 1, 3, 0, 0, 5, 0xFFFFFFFB, 1, 6, 2, 1, 1, 0, 2, 9, 10});
    ASSERT_NE(layout, std::string::npos);
    struct Case {
        const char* what;
        size_t word;  // of the run above
        uint32_t value;
    };
    const Case cases[] = {
        {"own method table written into Named's title", 13, 7},
        {"Named's back offset wrong", 8, 0xFFFFFFFC},
        {"Part's back offset written into an own reference", 1, 9},
        {"Named's method table missing", 9, 0},
        {"own reference slot on Named's block start", 16, 5},
        {"own reference slot on the method-table word", 17, 1},
        {"Part's back offset written to the last word", 1, 13},
    };
    for (const Case& c : cases) {
        // The good library first, its instances made and gone, the machine
        // cleared; then the damaged twin under the same id.
        GSMachine::Get()->Init();
        folder.Write("hierarchy.gsl", good);
        folder.Register("gs.gsl");
        vm_test::Library library = folder.Register("hierarchy.gsl");
        GSLibrary* loaded = vm_test::Load(library);
        ASSERT_NE(loaded, nullptr) << c.what;
        EXPECT_EQ(MakeEveryClass(loaded), static_cast<int>(loaded->ClassCount())) << c.what;
        GSMachine::Get()->Init();
        std::vector<uint8_t> image = good;
        vm_test::WriteU32(&image, layout + 4 * c.word, c.value);
        folder.Write("hierarchy.gsl", image);
        folder.Register("gs.gsl");
        library = folder.Register("hierarchy.gsl");
        LogCapture log;
        int result = 0;
        EXPECT_EQ(vm_test::Load(library, &result), nullptr) << c.what;
        EXPECT_EQ(result, GSRuntime::kLoadLinkError) << c.what;
        EXPECT_EQ(log.Taken().front(), "GS Link error: Unable to link 'Engine'") << c.what;
    }
    GSMachine::Get()->Clear();
    EXPECT_EQ(vm_test::LiveCount(), 0);
}

}  // namespace
