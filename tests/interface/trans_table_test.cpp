// The transition table as a host sees it: through the loaded library.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/plugin_loader.h"

namespace {

using segue_test::LoadedPlugin;

struct Row {
    const char16_t* name;
    const char16_t* id;
};

// The order is part of the expectation: entry i is compared with the row the library returns for
// index i.
const Row kRows[] = {
    {u"fade", u"7C30A9E2-41B8-4e1a-9F6D-52A0C7D3B814"},
    {u"wave", u"E5127B3F-8D04-4739-B2E1-0F6C9A4D2357"},
    {u"h_random_line", u"3F9D0E61-C7A2-4b5e-91C4-A83E6F205D9B"},
    {u"v_random_line", u"D80B4A27-5E93-4c6f-A7F0-1B92E8C4630A"},
    {u"drop_bounce", u"61A7E3C9-0B5D-4d27-8E3A-C4F19B7D0E52"},
};

// The field holds `expected`, a NUL, and nothing but NULs after it.
template <std::size_t N>
void ExpectUtf16Field(const TransChar16 (&field)[N], const std::u16string& expected) {
    // Strictly less, so that at least one code unit is left for the NUL. A failed ASSERT leaves
    // only this helper; the calling test goes on with its next check.
    ASSERT_LT(expected.size(), N);
    EXPECT_EQ(std::u16string(field, expected.size()), expected);
    // Starts at the terminator itself: for "fade", units 0 to 3 are compared as text and unit 4
    // onwards must be 0.
    for (std::size_t i = expected.size(); i < N; ++i) EXPECT_EQ(field[i], 0) << "code unit " << i;
}

// Each test gets its own loaded library. A fatal failure in SetUp keeps the test body from
// running, so the tests call the three pointers without checking them again.
class TransTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        ASSERT_NE(plugin.getTransType, nullptr);
        ASSERT_NE(plugin.getTransCount, nullptr);
        ASSERT_NE(plugin.getTransInfo, nullptr);
    }
    LoadedPlugin plugin;
};

// The library's own code, not a symbol of the same name forwarded to or
// taken from another module.
TEST_F(TransTableTest, ResolvesAllThreeEntryPointsInTheLibraryItself) {
    EXPECT_TRUE(plugin.Holds(reinterpret_cast<const void*>(plugin.getTransType)));
    EXPECT_TRUE(plugin.Holds(reinterpret_cast<const void*>(plugin.getTransCount)));
    EXPECT_TRUE(plugin.Holds(reinterpret_cast<const void*>(plugin.getTransInfo)));
}

TEST_F(TransTableTest, TypeTextIsStableAndTerminated) {
    const char* type = plugin.getTransType();
    ASSERT_NE(type, nullptr);
    // Ten bytes are the nine characters of the text and its NUL, so the comparison covers the
    // terminator too.
    EXPECT_EQ(std::memcmp(type, "fade type", 10), 0);
    // Equal pointers, not just equal text: a second call must not hand out a new buffer.
    EXPECT_EQ(plugin.getTransType(), type);
}

// The count is the number of rows the table gives, from index 0 on.
TEST_F(TransTableTest, CountsFiveRows) {
    // Counts until the first null row. The limit of 64 ends the loop if the library never returns
    // null.
    int32_t rows = 0;
    while (rows < 64 && plugin.getTransInfo(rows) != nullptr) ++rows;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(plugin.getTransCount(), rows);
}

TEST_F(TransTableTest, EveryRowReadsAsTheTableSays) {
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TransInfo* info = plugin.getTransInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->reserved0, 0u);
        EXPECT_EQ(info->reserved1, 0u);
        EXPECT_NE(info->render, nullptr);
        ExpectUtf16Field(info->name, kRows[i].name);
        ExpectUtf16Field(info->id, kRows[i].id);
    }
}

TEST_F(TransTableTest, IdentityTextsAreGuidsWithLowerCaseThirdGroup) {
    for (int32_t i = 0; i < 5; ++i) {
        const std::u16string id(plugin.getTransInfo(i)->id);
        // 32 hexadecimal digits and 4 hyphens. The loop's positions follow from the groups of 8,
        // 4, 4, 4 and 12: hyphens at 8, 13, 18 and 23, and the third group at 14 to 17, as in
        // "4e1a" of the first row.
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            const char16_t c = id[k];
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(c, u'-');
            } else if (k > 13 && k < 18) {
                EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << "row " << i << " at " << k;
            } else {
                EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << "row " << i << " at " << k;
            }
        }
    }
}

TEST_F(TransTableTest, IndexesOutsideTheTableGiveNull) {
    // One below the table, the first two past it, and both ends of the range, where arithmetic on
    // the index before the bounds check could overflow.
    for (int32_t index : {-1, 5, 6, INT32_MIN, INT32_MAX}) EXPECT_EQ(plugin.getTransInfo(index), nullptr) << index;
}

TEST_F(TransTableTest, RowsAreStableAndContiguous) {
    const TransInfo* first[5];
    for (int32_t i = 0; i < 5; ++i) first[i] = plugin.getTransInfo(i);
    // Asked again, in the other order, every row is where it was.
    for (int32_t i = 4; i >= 0; --i) EXPECT_EQ(plugin.getTransInfo(i), first[i]) << i;
    // Four neighbouring pairs for five rows. The distance is taken in bytes, so it must equal the
    // size of one TransInfo exactly, as in an array.
    for (int32_t i = 0; i + 1 < 5; ++i) {
        const auto* row = reinterpret_cast<const unsigned char*>(first[i]);
        const auto* next = reinterpret_cast<const unsigned char*>(first[i + 1]);
        EXPECT_EQ(next - row, static_cast<std::ptrdiff_t>(sizeof(TransInfo)));
    }
}

TEST_F(TransTableTest, LoadingTwiceGivesTheSameTable) {
    // Both loads are held at once, and the system maps a library once per process, so addresses
    // must match.
    LoadedPlugin second;
    ASSERT_TRUE(second.loaded());
    EXPECT_EQ(second.getTransInfo(0), plugin.getTransInfo(0));
    EXPECT_EQ(second.getTransType(), plugin.getTransType());
}

#ifdef _WIN32
// Hosts may resolve the entry points by ordinal instead of by name; both must
// reach the same code.
TEST_F(TransTableTest, OrdinalsResolveToTheNamedEntryPoints) {
    // The same numbering that the export table test reads from the file, here resolved by the
    // system's loader.
    const struct {
        unsigned ordinal;
        const char* name;
    } kExports[] = {{1, "GetTransType"}, {2, "GetTransCount"}, {3, "GetTransInfo"}};
    for (const auto& entry : kExports) {
        SCOPED_TRACE(entry.name);
        void* byName = plugin.Symbol(entry.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(plugin.SymbolByOrdinal(entry.ordinal), byName);
    }
    // 4 is the first ordinal past the exports.
    EXPECT_EQ(plugin.SymbolByOrdinal(4), nullptr);
    // Calling through the pointer shows that the ordinal leads to a working function.
    const auto count = reinterpret_cast<GetTransCountProc>(plugin.SymbolByOrdinal(2));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 5);
}
#endif

}  // namespace
