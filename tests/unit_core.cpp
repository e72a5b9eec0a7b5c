// Core pieces the process can see directly: the built-in message table as
// the service hands it out, the allocator pointers and the lock word.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "axo_core.h"

namespace {

// One data line of messages.txt: two numbers and a text, held after unescaping.
struct Row {
    int id, kind;
    std::string text;
};

// Drops the first and last character of the literal without checking that they are quotes, then
// resolves backslashes: \n becomes a newline and any other escaped character stands for itself. A
// literal shorter than two characters gives an empty string.
std::string unescape(const std::string &lit) {
    std::string s;
    for (size_t i = 1; i + 1 < lit.size(); ++i) {
        if (lit[i] == '\\') {
            char c = lit[++i];
            s += c == 'n' ? '\n' : c;
        } else {
            s += lit[i];
        }
    }
    return s;
}

// Reads the file afresh on each call. A file that cannot be opened gives no rows, which the
// caller's row count check catches; a field that is not a number makes std::stoi throw.
std::vector<Row> table() {
    std::vector<Row> rows;
    std::ifstream f(AXO_SOURCE_DIR "/core/messages.txt");
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // For a line starting 12, tab, 4, tab, a is 2 and b is 4, so the kind is the one character
        // at index 3 and the literal starts at index 5.
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        rows.push_back(
            {std::stoi(line.substr(0, a)), std::stoi(line.substr(a + 1, b - a - 1)), unescape(line.substr(b + 1))});
    }
    return rows;
}

TEST(MessageTable, RowsKindsAndTexts) {
    auto rows = table();
    // Must stop the test on a mismatch, because the fixed indexes below, up to 1449, rely on this
    // size.
    ASSERT_EQ(rows.size(), 1452u);
    std::set<int> kind1 = {0, 1103};
    for (int i = 1071; i <= 1096; ++i)
        if (i != 1076)
            kind1.insert(i);
    for (int i = 1251; i <= 1255; ++i)
        kind1.insert(i);
    for (int i = 1412; i <= 1416; ++i)
        kind1.insert(i);
    const std::set<int> kind2 = {4, 5, 774, 1427, 1428, 1451};
    // 2 single ids, 25 from 1071 to 1096 without 1076, and two runs of 5 make 37.
    ASSERT_EQ(kind1.size(), 37u);
    int blank_endings = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        // The id equals the position, so rows[n] is message n; a gap or a swap in the file fails
        // here.
        EXPECT_EQ(r.id, static_cast<int>(i));
        int want = kind1.count(r.id) ? 1 : kind2.count(r.id) ? 2 : 4;
        EXPECT_EQ(r.kind, want) << "row " << r.id;
        // The service hands out exactly the table's text (no catalog here).
        if (r.id != 0) {
            // With 0 as the second argument the text comes back with its % conversions unexpanded;
            // the next test passes the number of values that follow.
            EXPECT_STREQ(axo_serv_get_msg(r.id, 0), r.text.c_str()) << "row " << r.id;
        }
        if (!r.text.empty() && r.text.back() == ' ')
            ++blank_endings;
        size_t newlines = std::count(r.text.begin(), r.text.end(), '\n');
        bool one = r.id == 1417 || r.id == 1418 || r.id == 1428;
        EXPECT_EQ(newlines, r.id == 0 || one ? 1u : 0u) << "row " << r.id;
    }
    EXPECT_EQ(blank_endings, 46);
    EXPECT_EQ(rows[0].text, "\n");
    EXPECT_EQ(rows[1019].text, "");
    EXPECT_EQ(rows[2].text, "Vexil AXO FATAL ERROR: Cannot load %s or %s.");
    EXPECT_EQ(rows[11].text, "Vexil AXO POISSON SOLVER ERROR: ");
    EXPECT_EQ(rows[1257].text, "Permutation contains %lli out-of-range elements (first:  %lli -> %lli)");
    EXPECT_EQ(rows[1449].text, "Vexil Tarvix INTERNAL ERROR: Optimization cache's size limit exceeded.");
}

TEST(MessageTable, FormattedThroughTheService) {
    EXPECT_STREQ(axo_serv_get_msg(6, 2, 3, "DGESV"), "Vexil AXO ERROR: Parameter 3 was incorrect on entry to DGESV.");
    EXPECT_STREQ(axo_serv_get_msg(1068, 1, 12), " parameter number   12 had an illegal value ");
    EXPECT_STREQ(axo_serv_get_msg(1019, 1, 0), "");
}

} // namespace

TEST(AllocatorPointers, StartAsTheProcessAllocator) {
    EXPECT_EQ(reinterpret_cast<void *>(i_malloc), reinterpret_cast<void *>(&malloc));
    EXPECT_EQ(reinterpret_cast<void *>(i_calloc), reinterpret_cast<void *>(&calloc));
    EXPECT_EQ(reinterpret_cast<void *>(i_realloc), reinterpret_cast<void *>(&realloc));
    EXPECT_EQ(reinterpret_cast<void *>(i_free), reinterpret_cast<void *>(&free));
}

TEST(Lock, UnlockFreesWhetherHeldOrNot) {
    EXPECT_EQ(axo_sdl_unlock(), 0);
    int *word = axo_sdl_lock();
    ASSERT_NE(word, nullptr);
    // The word reads 1 while held. The pointer is kept and read again after each unlock.
    EXPECT_EQ(*word, 1);
    EXPECT_EQ(axo_sdl_unlock(), 0);
    EXPECT_EQ(*word, 0);
    // A surplus unlock still returns 0 and must leave the word at 0, not below it.
    EXPECT_EQ(axo_sdl_unlock(), 0);
    EXPECT_EQ(*word, 0);
    EXPECT_EQ(axo_sdl_lock(), word);
    axo_sdl_unlock();
}
