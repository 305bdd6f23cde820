// TrueType fonts over a made-up backend: ranges, atlas geometry, the cell list, measuring, glyph cells and blending.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "support/fake_font_backend.h"
#include "zel/display.h"
#include "zel/font_cache.h"
#include "zel/glyph_range_table.h"
#include "zel/log.h"
#include "zel/render_kernel.h"
#include "zel/tt_font.h"

namespace {

using KorvelTest::FakeFontBackend;
using Zel::TTFont;

// Every log line written while it lives.
class LogLines {
public:
    // The log is pointed at an anonymous temporary file for the whole life of the object, so a
    // test sees only the lines written after it made its LogLines.
    LogLines() : file_(std::tmpfile()) { Zel::Log::SetOutput(file_); }
    ~LogLines()
    {
        // Output is detached before the file is closed, so the log never holds a FILE that fclose
        // has already freed.
        Zel::Log::SetOutput(nullptr);
        std::fclose(file_);
    }
    std::vector<std::string> Taken() const
    {
        // Flushing moves buffered log writes into the file before it is read. Rewinding makes each
        // call return every line since construction, not only the new ones, which is why later
        // checks look at back().
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> lines;
        char buffer[512];
        // A line longer than 511 characters comes back as more than one entry, because fgets stops
        // when the buffer is full.
        while (std::fgets(buffer, sizeof buffer, file_) != nullptr) {
            std::string line(buffer);
            // The newline is dropped so that entries compare equal to the bare message text. A
            // last line without a newline is kept as it is.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

private:
    FILE* file_;
};

// Members are built in declaration order and destroyed in reverse. The fake backend therefore
// exists before it is bound and is unbound before it goes away. Swapping the two lines would bind
// a backend that has not been constructed yet.
class FakeFont : public ::testing::Test {
protected:
    FakeFontBackend backend;
    KorvelTest::ScopedFontBackend bound{&backend};
};

// Reads the atlas pixel at (x, y). Rows are AtlasSize pixels wide at 4 bytes each, and the bytes
// are packed little-endian so that byte 3 becomes the top byte: bytes FF FF FF 00 give 0x00FFFFFF.
// The font must have an atlas.
uint32_t AtlasWord(const TTFont& font, int32_t x, int32_t y)
{
    // The offset is computed in size_t so that large coordinates cannot overflow int. With an
    // atlas of 128, pixel (0, 1) starts at byte 512.
    const uint8_t* p = font.Atlas()->Pixels().data() + (size_t(y) * size_t(font.AtlasSize()) + size_t(x)) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(UnicodeRanges, RowsAscendAndSkipControlsAndUnassignedBits)
{
    size_t count = 0;
    const Zel::UnicodeRangeRow* rows = Zel::UnicodeRangeRows(&count);
    ASSERT_EQ(count, 84u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_LE(rows[i].first, rows[i].last);
        EXPECT_LT(rows[i].bit, 128u);
        if (i > 0) {
            // Each row must start past the end of the one before it. The rows are therefore sorted
            // and never overlap, so a code falls in at most one row.
            EXPECT_GT(rows[i].first, rows[i - 1].last) << i;
        }
        // None of these five bit numbers may appear on any row.
        for (uint32_t bit : {8u, 12u, 14u, 27u, 58u})
            EXPECT_NE(rows[i].bit, bit);
    }
    EXPECT_EQ(rows[0].first, 0x20u);
    EXPECT_EQ(rows[0].last, 0x7Eu);
    EXPECT_EQ(rows[count - 1].first, 0xFFF0u);
    EXPECT_EQ(rows[count - 1].last, 0xFFFDu);
}

TEST(UnicodeRanges, CharsetNamesIgnoreCaseAndUnknownKeepsTheFallback)
{
    const struct {
        const char* name;
        int32_t value;
    } cases[] = {{"ansi", 0},  {"SYMBOL", 2}, {"ShiftJis", 128}, {"thai", 222},
                 {"oem", 255}, {"mac", 77},   {"klingon", 1},    {"", 1}};
    // Names are matched without regard to case. An unknown name, or an empty one, returns the
    // fallback given as the second argument, here 1.
    for (const auto& c : cases)
        EXPECT_EQ(Zel::CharsetValueOf(c.name, 1), c.value) << c.name;
    // A null name also returns the fallback.
    EXPECT_EQ(Zel::CharsetValueOf(nullptr, 1), 1);
}

TEST_F(FakeFont, RangesNumberGlyphsWithoutGapsAndIndexFallsBack)
{
    // The assignment replaces all of word 1, so no other bit from 32 to 63 is set.
    backend.unicodeBits[1] = 1u << (59 - 32);  // the CJK rows share bit 59
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "face", 12, 0));
    const std::vector<Zel::GlyphRange>& ranges = font.Ranges();
    ASSERT_EQ(ranges.size(), 7u);  // 2 Latin rows and 5 of bit 59
    int32_t next = 0;
    // Each range's first glyph must equal the number of codes in all earlier ranges. For example,
    // the first range, 20-7E, holds 95 codes, so the second range starts at glyph 95.
    for (const Zel::GlyphRange& range : ranges) {
        EXPECT_EQ(range.firstGlyph, next);
        next += int32_t(range.lastCode - range.firstCode + 1);
    }
    const struct {
        uint32_t code;
        int32_t index;
    } cases[] = {
        {0x20, 0},           {0x7E, 0x5E},         {0xA0, 0x5F},
        {0xFF, 0x5F + 0x5F}, {0x2013, '-' - 0x20}, {0x1F, -1},
        {0x7F, -1},          {0x9F, -1},           {0x100, -1},
        {0x10000, -1},       {0x1F600, -1},        {0x4E00, 95 + 96 + 128 + 224 + 16 + 6592},
        {0xFFFF, -1},
    };
    // The second argument comes back when no range holds the code. U+2013 has no row here and
    // falls back to the glyph of "-". U+4E00 gets 95+96+128+224+16+6592 = 7151, the number of
    // glyphs numbered before it.
    for (const auto& c : cases)
        EXPECT_EQ(font.GlyphIndex(c.code, -1), c.index) << std::hex << c.code;
}

TEST_F(FakeFont, CharsetRetryLogsAndTheCacheKeepsOnlyFontsThatWereMade)
{
    LogLines log;
    // Only the first create fails. "Symbol" asks for charset 2; after that failure Init retries
    // with charset 1, which succeeds, and it logs both steps.
    backend.failCreates = 1;
    TTFont font;
    EXPECT_TRUE(font.Init("Symbol", "face", 12, 0));
    EXPECT_EQ(backend.stats.charsetsAsked, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(log.Taken(), (std::vector<std::string>{"TTFont::Init> 'face' CreateFontW failed",
                                                     "TTFont::Init> 'face' retrying with DEFAULT_CHARSET"}));

    Zel::FontCacheEntry key;
    key.size = 12;
    key.face = "face";
    backend.failCreates = 1;
    // One more failed create makes this lookup return null. The log ends with the failed retry and
    // nothing is cached, so Count stays 0 and the next lookup builds a new font.
    EXPECT_EQ(Zel::FontCache::GetFont(key), nullptr);
    EXPECT_EQ(log.Taken().back(), "TTFont::Init> 'face' failed retry");
    EXPECT_EQ(Zel::FontCache::Count(), 0u);
    TTFont* made = Zel::FontCache::GetFont(key);
    ASSERT_NE(made, nullptr);
    // The same key returns the cached pointer instead of making another font.
    EXPECT_EQ(Zel::FontCache::GetFont(key), made);
    key.face = "Face";  // interned names: case counts
    EXPECT_NE(Zel::FontCache::GetFont(key), made);
    key.face = "face";
    key.bold = 1;
    TTFont* bold = Zel::FontCache::GetFont(key);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->StyleFlags(), TTFont::StyleBold);
    // Three fonts are cached: "face", "Face" and the bold "face". The failed lookup left nothing
    // behind.
    EXPECT_EQ(Zel::FontCache::Count(), 3u);
}

TEST_F(FakeFont, InitFailuresAreLoggedAndLeaveNothing)
{
    LogLines log;
    TTFont font;
    backend.failMetrics = true;
    EXPECT_FALSE(font.Init(nullptr, "a", 12, 0));
    backend.failMetrics = false;
    backend.charsetInfo = Zel::CharsetFailed;
    EXPECT_FALSE(font.Init(nullptr, "b", 12, 0));
    backend.charsetInfo = Zel::CharsetUnicode;
    // The log line names the index of the range whose widths could not be read.
    backend.failWidthsOfRange = 1;
    EXPECT_FALSE(font.Init(nullptr, "", 12, 0));
    EXPECT_EQ(log.Taken(),
              (std::vector<std::string>{"TTFont::Init> 'a' GetTextMetricsW failed", "TTFont::Init> 'b' DEFAULT_CHARSET",
                                        "TTFont::Init> '' Unable to get char widths for range 1"}));
    // Three failed Inits on the same object leave it with no ranges and no atlas.
    EXPECT_TRUE(font.Ranges().empty());
    EXPECT_EQ(font.Atlas(), nullptr);
    // An empty face asks for the default face.
    EXPECT_EQ(backend.stats.facesAsked.back(), "");
}

TEST_F(FakeFont, AtlasIsTheSmallestPowerOfTwoHolding64Cells)
{
    const struct {
        int32_t height;
        uint32_t widest;
        uint8_t style;
        int32_t size, cellWidth, perRow, rows;
    } cases[] = {
        {12, 7, 0, 128, 8, 16, 9},                       // 64: 4 x 8 cells
        {6, 7, 0, 64, 8, 8, 9},                          // 8 x 9 fit at once
        {12, 7, TTFont::StyleUnderline, 128, 9, 14, 9},  // lined: one more column
        {12, 7, TTFont::StyleShadow, 128, 9, 14, 9},     // shadow: a column and a row
        {40, 30, 0, 512, 31, 16, 12},                    // needs the largest atlas
        {100, 90, 0, 512, 91, 5, 5},                     // fewer than 64 at 512
        {600, 500, 0, 512, 501, 1, 0},                   // no cell at all
    };
    backend.unicodeBits[0] = 0x1;
    // Cell width is the widest advance plus one, plus one more for underline or shadow. The row
    // pitch is the cell height plus one. For height 12 and widest 7, the cell is 8 wide with a
    // pitch of 13. At 64 this gives only 8 x 4 = 32 cells, while at 128 it gives 16 x 9 = 144, so
    // 128 is chosen. At height 600 the pitch exceeds 512, so there are no rows at all.
    for (const auto& c : cases) {
        backend.widths.clear();
        backend.widths['W'] = {0, c.widest, 0};
        // Only bit 0 is set, so only 0x20-0x7E has a row. Every code from 0x21 gets b = 1 except
        // 'W', which sets the widest advance.
        for (uint32_t code = 0x21; code < 0x7F; ++code) {
            if (code != 'W')
                backend.widths[code] = {0, 1, 0};
        }
        TTFont font;
        ASSERT_TRUE(font.Init(nullptr, "f", c.height, c.style));
        EXPECT_EQ(font.AtlasSize(), c.size) << c.height;
        EXPECT_EQ(font.CellWidth(), c.cellWidth) << c.height;
        EXPECT_EQ(font.CellsPerRow(), c.perRow) << c.height;
        EXPECT_EQ(font.CellRows(), c.rows) << c.height;
        // A shadow adds one row to the cell height.
        const int32_t cellHeight = c.height + ((c.style & TTFont::StyleShadow) ? 1 : 0);
        EXPECT_EQ(font.CellHeight(), cellHeight);
        ASSERT_EQ(font.Cells().size(), size_t(c.perRow * c.rows));
        for (size_t j = 0; j < font.Cells().size(); ++j) {
            // Cells are laid out row by row. There is no gap between columns, because the extra
            // column is already inside CellWidth, and there is one spare row between rows.
            EXPECT_EQ(font.Cells()[j].x, c.cellWidth * int32_t(j % size_t(c.perRow)));
            EXPECT_EQ(font.Cells()[j].y, int32_t(j / size_t(c.perRow)) * (cellHeight + 1));
        }
    }
}

// A font takes the application's render kernel when it is made, asks it for its atlas texture (a recording texture
// of the atlas's size in format 1, filled from the atlas) and gives it back when it is released; a kernel that
// refuses leaves a font that still works, without a texture.
TEST_F(FakeFont, AtlasTextureComesFromTheApplicationsKernelAndGoesWithTheFont)
{
    Zel::RenderKernel kernel(nullptr, 8.0f);
    Zel::Display& display = *kernel.GetDisplay();
    // The cache is emptied so that GetFont makes a new font under this kernel instead of returning
    // one already cached.
    Zel::FontCache::Clear();
    // The kernel must be set before GetFont, because the texture is asked for when the font is
    // made.
    Zel::FontCache::SetRenderKernel(&kernel);
    Zel::FontCacheEntry key;
    key.face = Zel::PString("face");
    key.size = 12;
    TTFont* font = Zel::FontCache::GetFont(key);
    ASSERT_NE(font, nullptr);
    const Zel::DisplayTexture* texture = font->AtlasTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), font->AtlasSize());
    EXPECT_EQ(texture->Height(), font->AtlasSize());
    EXPECT_EQ(texture->Format(), 1);
    EXPECT_EQ(texture->Copies(), 1);
    EXPECT_EQ(display.GetNumTextures(), 1u);
    // Clearing the cache releases the font and its texture, which brings the display's texture
    // count back to 0.
    Zel::FontCache::Clear();
    EXPECT_EQ(display.GetNumTextures(), 0u);

    // With textures refused, the font is still made and still measures text. Only the texture is
    // missing, and a single line is logged.
    display.SetRefuse(Zel::Display::Factory::Textures, true);
    LogLines log;
    font = Zel::FontCache::GetFont(key);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->AtlasTexture(), nullptr);
    EXPECT_GT(font->MeasureText("ab"), 0);
    EXPECT_EQ(log.Taken(), (std::vector<std::string>{"TTFont::Init> 'face' atlas texture not made"}));
    Zel::FontCache::Clear();
    // The kernel is local to this test, so the cache must drop its pointer before the kernel is
    // destroyed.
    Zel::FontCache::SetRenderKernel(nullptr);
}

TEST_F(FakeFont, MeasuringSkipsTrailingSpaceAndTheLastRightBearing)
{
    backend.widths['a'] = {1, 5, 2};
    backend.widths['b'] = {2, 4, 3};
    backend.widths['?'] = {0, 6, 1};
    backend.widths['-'] = {1, 3, 1};
    backend.widths['\''] = {1, 1, 1};
    backend.unicodeBits[0] |= 1u << 31;  // 2000-206F: the dashes and quotes
    backend.widths[0x2019] = {2, 2, 2};
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    EXPECT_EQ(font.SpaceAdvance(), 4);
    const struct {
        std::string text;
        int32_t width;
    } cases[] = {
        {"", 0},
        {"a", 6},
        {"ab  ", 8 + 9 - 3},
        {"a\tb", 8 + 4 + 9 - 3},
        {"\t", 0},
        {"a\nb", 8 + 9 - 3},              // controls are skipped
        {"\xE2\x80\x93", 5 - 1},          // en dash: the glyph of "-"
        {"\xE2\x80\x99", 6 - 2},          // its own glyph when measured
        {"\xC4\x80", 7 - 1},              // U+0100: no range, "?"
        {"\xF0\x9F\x98\x80", 7 - 1},      // U+1F600: beyond 16 bits
        {"\xF8\x88\x80\x80\x80", 7 - 1},  // five bytes: nothing valid
        {"a\xE2\x80", 8 - 2},             // cut short: the measuring ends
        {"a\xFC", 8 - 2},
        {"\x80", 7 - 1},                     // a lone continuation byte: U+0080, no row
        {"a\xE3\x80\x80", 8 + 4 - (2 + 4)},  // U+3000 is white space
    };
    // Width is the sum of a+b+c over the glyphs, minus the last glyph's right bearing and any
    // white space after it. Tabs and U+3000 add SpaceAdvance, and other codes below 0x20 add
    // nothing. For "ab  ": 8 + 9 + 4 + 4, minus 3 + 4 + 4, gives 14.
    for (const auto& c : cases)
        EXPECT_EQ(font.MeasureText(c.text), c.width) << c.text;
}

// Measuring one character at a time by the rules, for the property below.
int32_t MeasureByCharacters(const TTFont& font, const std::string& text)
{
    // sum is the full advance of everything counted. tail is what lies after the last ink: the
    // last glyph's right bearing plus any white space after it. Subtracting tail matches
    // MeasureText's rule.
    int64_t sum = 0, tail = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        // Lead bytes below 0xC0, including lone continuation bytes, count as one byte. Bytes 0xF8
        // and above are taken as five.
        const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 5;
        // A sequence cut short by the end of the text ends the measuring instead of being skipped.
        if (length > text.size() - i)
            break;
        // A single byte is its own code, so a lone 0xA0 measures as U+00A0. Only two- and
        // three-byte forms are decoded, which covers every piece the property test below uses.
        uint32_t code = lead;
        if (length == 2)
            code = (uint32_t(lead & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F);
        if (length == 3)
            code = (uint32_t(lead & 0x0F) << 12) | (uint32_t(uint8_t(text[i + 1]) & 0x3F) << 6) |
                   (uint8_t(text[i + 2]) & 0x3F);
        i += length;
        // Tab is let through; the table above shows that it measures as one space advance.
        if (code < 0x20 && code != '\t')
            continue;
        if (Zel::IsWideSpace(code)) {
            sum += font.SpaceAdvance();
            // White space is added to tail as well, so trailing spaces cancel out. A later glyph
            // resets tail, which keeps those spaces in the sum.
            tail += font.SpaceAdvance();
        } else if (const Zel::FontAbcWidth* width = font.FindGlyph(code)) {
            sum += width->a + int64_t(width->b) + width->c;
            tail = width->c;
        }
    }
    return int32_t(sum - tail);
}

TEST_F(FakeFont, MeasuringLongMixedTextsAgreesWithMeasuringCharacterByCharacter)
{
    // a runs from -1 to 1, b from 0 to 6 and c from -2 to 1, so negative bearings and zero-width
    // glyphs are both exercised.
    for (uint32_t code = 0x21; code < 0x7F; ++code)
        backend.widths[code] = {int32_t(code % 3) - 1, code % 7, int32_t(code % 4) - 2};
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    const char* pieces[] = {"a",   "Wq",       " ",    "\t",  "\n", "\x01", "\xC3\xA9", "\xE3\x80\x80", "\xE2\x80\x93",
                            "x  ", "\xC4\x80", "\x7F", "\xA0"};
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Round 0 builds a text of 400000 pieces to exercise long input. The other rounds use
        // round % 40 pieces, from 0 to 39.
        const size_t pieceCount = round == 0 ? 400000 : size_t(round % 40);
        for (size_t k = 0; k < pieceCount; ++k) {
            // A linear congruential generator with a fixed seed makes every run measure the same
            // texts. Its high bits are used because its low bits repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        // Rounds 3, 10, 17 and so on end with a three-byte sequence that is cut short.
        if (round % 7 == 3)
            text += "\xE2\x80";  // cut short at the end
        ASSERT_EQ(font.MeasureText(text), MeasureByCharacters(font, text)) << round;
    }
}

TEST_F(FakeFont, WithoutQuestionMarkTheDefaultIsGlyphZero)
{
    // With no "?", glyph 0, which is U+00A0, becomes the default.
    backend.unicodeBits[0] = 0x2;  // only 00A0-00FF: no "?" and no space
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    EXPECT_EQ(font.DefaultGlyph(), 0);
    EXPECT_EQ(font.SpaceAdvance(), 10);
    const Zel::FontAbcWidth* width = font.FindGlyph('x');
    ASSERT_NE(width, nullptr);
    // 'x' has no row, so FindGlyph gives the default glyph, the same entry as U+00A0.
    EXPECT_EQ(width, font.FindGlyph(0xA0));
    EXPECT_EQ(font.MeasureText("x "), 0);  // "x" is all right bearing
}

TEST_F(FakeFont, GlyphCellsAreDrawnOnceAndPlacedByTheirCell)
{
    backend.widths['A'] = {2, 5, 1};
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    Zel::GlyphPlacement glyph;
    // The first request draws 'A' into cell 0. The placement carries a, b (as width) and c, and
    // texture coordinates in fractions of the atlas size.
    ASSERT_TRUE(font.GetGlyph('A', glyph));
    EXPECT_EQ(glyph.a, 2);
    EXPECT_EQ(glyph.width, 5);
    EXPECT_EQ(glyph.c, 1);
    const float unit = 1.0f / float(font.AtlasSize());
    EXPECT_FLOAT_EQ(glyph.u, 0);
    EXPECT_FLOAT_EQ(glyph.w, 5 * unit);
    EXPECT_FLOAT_EQ(glyph.h, 12 * unit);
    // Asking again reuses the cell without drawing, as the drawn list below shows.
    ASSERT_TRUE(font.GetGlyph('A', glyph));
    ASSERT_TRUE(font.GetGlyph('B', glyph));
    // 'B' takes the next cell, one CellWidth to the right.
    EXPECT_FLOAT_EQ(glyph.u, float(font.CellWidth()) * unit);
    EXPECT_EQ(backend.stats.drawn, (std::vector<uint32_t>{'A', 'B'}));
    // Mono ink becomes opaque white; the rest of the box white with no alpha.
    EXPECT_EQ(AtlasWord(font, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(AtlasWord(font, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(AtlasWord(font, 4, 10), 0xFFFFFFFFu);
    // Rows 0 and 11 are the part of the box outside the ink, and columns 0-4 span the glyph's
    // width of 5.
    EXPECT_EQ(AtlasWord(font, 4, 11), 0x00FFFFFFu);
    EXPECT_EQ(AtlasWord(font, 5, 5), 0u);  // right of the ink: untouched

    // White space and controls take no cell; U+2019 is drawn as "'".
    ASSERT_TRUE(font.GetGlyph(' ', glyph));
    EXPECT_EQ(glyph.width, 4);
    // White space gets its advance as width but an empty texture rectangle.
    EXPECT_FLOAT_EQ(glyph.w, 0);
    ASSERT_TRUE(font.GetGlyph(0x01, glyph));
    EXPECT_EQ(glyph.width, 0);
    backend.unicodeBits[0] |= 1u << 31;
    // Initialising the same object again with the 2000-206F row rebuilds its ranges. The drawn
    // list is cleared so that only the next three draws are seen.
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    backend.stats.drawn.clear();
    ASSERT_TRUE(font.GetGlyph(0x2019, glyph));
    ASSERT_TRUE(font.GetGlyph(0x2013, glyph));  // drawn with the metrics it is measured by
    ASSERT_TRUE(font.GetGlyph(0x4E2D, glyph));
    // U+4E2D has no row here, so the default "?" is drawn for it.
    EXPECT_EQ(backend.stats.drawn, (std::vector<uint32_t>{'\'', '-', '?'}));
    font.ReleaseDC();
    // ReleaseDC closes each drawing the glyph draws opened, so the two counts must match.
    EXPECT_EQ(backend.stats.drawingOpened, backend.stats.drawingClosed);
}

TEST_F(FakeFont, AGlyphStartingLeftOfItsCellKeepsTheNeighboursInk)
{
    backend.widths['A'] = {0, 7, 0};
    backend.widths['j'] = {6, 2, -4};  // drawn from 6 pixels left of its cell
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    Zel::GlyphPlacement glyph;
    ASSERT_TRUE(font.GetGlyph('A', glyph));
    const int32_t lastInkColumn = 6;
    // 'A' is 7 wide and inks columns 0-6 of cell 0. This check confirms that the test starts with
    // that column inked.
    ASSERT_EQ(AtlasWord(font, lastInkColumn, 5), 0xFFFFFFFFu);
    ASSERT_TRUE(font.GetGlyph('j', glyph));
    // Drawing 'j' into cell 1 must not clear column 6 of cell 0, even though j starts left of its
    // cell.
    EXPECT_EQ(AtlasWord(font, lastInkColumn, 5), 0xFFFFFFFFu);
    EXPECT_EQ(AtlasWord(font, font.CellWidth(), 5), 0xFFFFFFFFu);
}

TEST_F(FakeFont, LinedAndShadowedGlyphs)
{
    backend.widths['A'] = {1, 4, 2};
    TTFont lined;
    ASSERT_TRUE(lined.Init(nullptr, "f", 12, TTFont::StyleUnderline));
    // Underlined glyphs report a as 0 and b as 1 + 4 + 2 = 7, so the box covers the whole advance.
    EXPECT_EQ(lined.FindGlyph('A')->a, 0);
    EXPECT_EQ(lined.FindGlyph('A')->b, 7u);
    Zel::GlyphPlacement glyph;
    ASSERT_TRUE(lined.GetGlyph('\t', glyph));  // white space is drawn as a space glyph
    EXPECT_EQ(glyph.width, 4);
    // The lined space has a texture rectangle, unlike a plain font's space.
    EXPECT_GT(glyph.w, 0);

    TTFont shadowed;
    ASSERT_TRUE(shadowed.Init(nullptr, "f", 12, TTFont::StyleShadow));
    ASSERT_TRUE(shadowed.GetGlyph('A', glyph));
    // A shadow widens b by one, so 4 becomes 5.
    EXPECT_EQ(glyph.width, 5);
    // Ink rows 1-10 at columns 0-3: the shadow falls one down and right.
    EXPECT_EQ(AtlasWord(shadowed, 4, 2), 0xFF000000u);
    // Pixel (0, 11) is below the first ink column, but the shadow is shifted right, so it stays
    // untouched. Pixel (1, 11) holds the shadow of (0, 10).
    EXPECT_EQ(AtlasWord(shadowed, 0, 11), 0u);
    EXPECT_EQ(AtlasWord(shadowed, 1, 11), 0xFF000000u);
}

TEST_F(FakeFont, UseCountsOrderTheCellsAndAFullAtlasRefusesNewGlyphs)
{
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    // At height 12 the atlas is 128 wide with 16 x 9 cells.
    ASSERT_EQ(font.Cells().size(), 144u);
    Zel::GlyphPlacement glyph;
    ASSERT_TRUE(font.GetGlyph('A', glyph));  // cell 0, count 1
    ASSERT_TRUE(font.GetGlyph('B', glyph));  // cell 1, count 1
    ASSERT_TRUE(font.GetGlyph('A', glyph));  // count 2: after B
    // CellOrder lists cells by use count, fewest first. Unused cell 2 leads, 'B' with one use is
    // second to last, and 'A' with two uses is last.
    std::vector<int32_t> order = font.CellOrder();
    ASSERT_EQ(order.size(), 144u);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[142], 1);
    EXPECT_EQ(order[143], 0);

    // Fill every cell; the next new character has nowhere to go.
    uint32_t code = 0x21;
    size_t drawn = 2;
    // Starting from 2 drawn, 142 more are needed: the 92 codes 0x21-0x7E other than A and B, then
    // 0xA1 through 0xD2.
    for (; drawn < 144; ++code) {
        if (code == 'A' || code == 'B' || code == 0x7F)
            continue;
        // 0x7F is skipped by the continue above, and the next code, 0x80, jumps to 0xA1.
        if (code > 0x7E && code < 0xA1)
            code = 0xA1;
        ASSERT_TRUE(font.GetGlyph(code, glyph)) << code;
        ++drawn;
    }
    // With every cell taken, a new code fails. 'A' already has a cell, and a space needs none.
    EXPECT_FALSE(font.GetGlyph(0xFE, glyph));
    EXPECT_TRUE(font.GetGlyph('A', glyph));
    EXPECT_TRUE(font.GetGlyph(' ', glyph));
}

TEST_F(FakeFont, AFailedDrawGivesAnEmptyGlyphAndFreesTheCell)
{
    backend.failDraw = {'A'};
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 12, 0));
    Zel::GlyphPlacement glyph;
    // A failed draw still returns true, with an empty glyph. Cell 0 goes back to code 0, which
    // frees it.
    EXPECT_TRUE(font.GetGlyph('A', glyph));
    EXPECT_EQ(glyph.width, 0);
    EXPECT_FLOAT_EQ(glyph.w, 0);
    EXPECT_EQ(font.Cells()[0].code, 0u);
    ASSERT_TRUE(font.GetGlyph('B', glyph));
    EXPECT_FLOAT_EQ(glyph.u, 0);  // the freed cell is taken again
}

TEST_F(FakeFont, AFontTooLargeForACellStillAdvancesWhiteSpace)
{
    backend.widths[' '] = {0, 0, 300};
    TTFont font;
    ASSERT_TRUE(font.Init(nullptr, "f", 1000, 0));
    // At height 1000 the atlas holds no cell, so any glyph that needs ink fails.
    EXPECT_TRUE(font.Cells().empty());
    Zel::GlyphPlacement glyph;
    EXPECT_FALSE(font.GetGlyph('A', glyph));
    EXPECT_TRUE(font.GetGlyph(' ', glyph));
    EXPECT_EQ(glyph.width, 300);
    // The first 'A' counts its whole advance of 5 and the space counts 300. The last 'A' counts
    // all but its right bearing, giving 4.
    EXPECT_EQ(font.MeasureText("A A"), 5 + 300 + 4);
}

TEST_F(FakeFont, BlitBlendsByTheFixedPointFormulaAndStaysInsideTheTarget)
{
    backend.widths['A'] = {0, 3, 0};
    TTFont font;
    // At height 4 the cell holds ink in rows 1-2 only.
    ASSERT_TRUE(font.Init(nullptr, "f", 4, 0));
    Zel::GlyphPlacement glyph;
    ASSERT_TRUE(font.GetGlyph('A', glyph));
    // Cell rows: 0 white/no alpha, 1-2 opaque white ink, 3 white/no alpha.
    Zel::Bitmap target;
    ASSERT_TRUE(target.Allocate(4, 4));
    for (size_t i = 0; i < target.Pixels().size(); ++i)
        target.MutablePixels()[i] = uint8_t(100);
    const uint32_t colour = 0x80FF4000;  // alpha 128, red 255, green 64, blue 0
    // Blitting at (2, -1) puts cell row 1 on target row 0.
    ASSERT_TRUE(font.BlitGlyph(target, glyph.u, glyph.v, glyph.w, glyph.h, colour, 2, -1));
    // Ink at atlas row 1 lands on target row 0, columns 2-3 (column 4 is
    // outside).
    auto expected = [](uint32_t s, uint32_t sAlpha, uint32_t k, uint32_t kAlpha, uint32_t t) {
        // Worked for red at 100: s*k+255 is 65280 and a is 32895. (65280*32895)>>8 gives 8388225;
        // adding 100*32640 gives 11652225, and >>16 gives 177.
        const uint32_t a = sAlpha * kAlpha + 255;
        return ((((s * k + 255) * a) >> 8) + t * (65535 - a)) >> 16;
    };
    const uint8_t* pixel = target.Pixel(2, 0);
    EXPECT_EQ(pixel[0], expected(255, 255, 255, 128, 100));
    EXPECT_EQ(pixel[1], expected(255, 255, 64, 128, 100));
    EXPECT_EQ(pixel[2], expected(255, 255, 0, 128, 100));
    const uint32_t a = 255 * 128 + 255;
    // The alpha channel uses a both as the source value and as its weight.
    EXPECT_EQ(pixel[3], (((a * a) >> 8) + 100 * (65535 - a)) >> 16);
    // A transparent atlas pixel (row 0 of the cell, above the target) and
    // white with alpha 0 (row 3, target row 2) barely touch the target.
    EXPECT_EQ(target.Pixel(2, 2)[0], expected(255, 0, 255, 128, 100));
    EXPECT_EQ(target.Pixel(0, 0)[0], 100);  // left of the point
    EXPECT_EQ(target.Pixel(1, 1)[0], 100);

    // Wholly outside, or a target without pixels: nothing, still true.
    EXPECT_TRUE(font.BlitGlyph(target, glyph.u, glyph.v, glyph.w, glyph.h, colour, -2000000000, 2000000000));
    Zel::Bitmap empty;
    EXPECT_TRUE(font.BlitGlyph(empty, glyph.u, glyph.v, glyph.w, glyph.h, colour, 0, 0));
    TTFont none;
    // A font that was never initialised has no atlas, so the blit returns false.
    EXPECT_FALSE(none.BlitGlyph(target, 0, 0, 1, 1, colour, 0, 0));
}

}  // namespace
