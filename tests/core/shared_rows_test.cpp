// A RowList keeps its rows in chunks shared on their own. Whatever is done to it, it must read
// exactly as a flat list of the same rows would, and a copy must never see the original's edits.
#include "core/shared_rows.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvarin {
namespace {

using Rows = QList<Shared<int>>;
// Sizes and positions below are written in terms of k, so the cases stay on the chunk borders if
// kChunk changes.
constexpr qsizetype k = RowList<int>::kChunk;

// Row i holds the value i, and a second call makes equal values in rows of their own.
Rows rowsOf(qsizetype n) {
    Rows out;
    for (int i = 0; i < n; ++i)
        out.append(Shared<int>(i));
    return out;
}

// The same rows (by identity) in the same order, read every way the list offers.
void expectSame(const RowList<int>& list, const Rows& want, const char* name) {
    // An ASSERT here stops the function before the loops below index want with a position it may
    // not have. It leaves just this helper; the calling test carries on.
    ASSERT_EQ(list.size(), want.size()) << name;
    EXPECT_EQ(list.isEmpty(), want.isEmpty()) << name;
    qsizetype i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        ASSERT_TRUE(it.row().sameRow(want[i])) << name << ", row " << i;
        ASSERT_EQ(*it, *want[i]) << name << ", row " << i;
    }
    i = 0;
    for (const Shared<int>& r : list.rows())
        ASSERT_TRUE(r.sameRow(want[i++])) << name << ", row " << i - 1;
    for (i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(list.row(i).sameRow(want[i])) << name << ", row " << i;
        ASSERT_EQ(list.end() - list.begin(), want.size()) << name;
        ASSERT_EQ(list.begin()[i], *want[i]) << name << ", row " << i;
    }
    EXPECT_TRUE(list == RowList<int>(want)) << name;
}

TEST(RowList, ReadsAsAFlatListOfTheSameRows) {
    struct Case {
        const char* name;
        qsizetype size;
        std::function<void(RowList<int>&, Rows&)> edit;
    };
    const QList<Case> cases{
        {"empty", 0, [](RowList<int>&, Rows&) {}},
        {"one chunk and one row", k + 1, [](RowList<int>&, Rows&) {}},
        {"replaced in the first and the last chunk", 2 * k + 3,
         [](RowList<int>& l, Rows& r) {
             for (qsizetype i : {qsizetype(0), l.size() - 1}) {
                 r[i] = Shared<int>(-1);
                 l.replace(i, r[i]);
             }
         }},
        {"inserted at a chunk's border", 2 * k,
         [](RowList<int>& l, Rows& r) {
             // The flat list is edited first and the new row then taken from it, so both lists
             // hold the very same row. A second Shared<int>(-2) would be equal in value but fail
             // sameRow.
             r.insert(k, Shared<int>(-2));
             l.insert(k, r[k]);
         }},
        {"inserted at the front", k + 5,
         [](RowList<int>& l, Rows& r) {
             r.prepend(Shared<int>(-2));
             l.prepend(r[0]);
         }},
        {"removed at a chunk's border", 2 * k + 1,
         [](RowList<int>& l, Rows& r) {
             // Removing k first leaves k - 1 in place, so the two removals take the first row of
             // the second chunk and the last row of the first.
             r.removeAt(k);
             l.removeAt(k);
             r.removeAt(k - 1);
             l.removeAt(k - 1);
         }},
        {"removed the last row of a full chunk", 2 * k,
         [](RowList<int>& l, Rows& r) {
             r.removeAt(2 * k - 1);
             l.removeAt(2 * k - 1);
         }},
        {"odd rows removed", 3 * k,
         [](RowList<int>& l, Rows& r) {
             r.removeIf([](const Shared<int>& s) { return *s % 2; });
             // Values equal positions, so of 3k rows the odd ones number 3k / 2, rounded down;
             // removeIf must report that count.
             EXPECT_EQ(l.removeIf([](int v) { return v % 2; }), 3 * k / 2);
         }},
        {"sorted downwards", 2 * k + 5,
         [](RowList<int>& l, Rows& r) {
             std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return *a > *b; });
             l.sortBy([](int a, int b) { return a > b; });
         }},
        {"a middle across chunks", 3 * k,
         [](RowList<int>& l, Rows& r) {
             // Takes two rows from the end of the first chunk, the whole second chunk and two rows
             // of the third: 2 + k + 2.
             r = r.mid(k - 2, k + 4);
             l = l.mid(k - 2, k + 4);
         }},
        {"a middle from a chunk's start", 3 * k + 9,
         [](RowList<int>& l, Rows& r) {
             r = r.mid(k);
             l = l.mid(k);
         }},
        {"appended to a full chunk", k,
         [](RowList<int>& l, Rows& r) {
             r.append(Shared<int>(-3));
             l.append(r.last());
         }},
        {"a list appended after a full chunk and after a part", k,
         [](RowList<int>& l, Rows& r) {
             // The first append starts on a border, after k rows. The second starts after 3k + 3,
             // so its rows no longer line up with the chunks they came from.
             const Rows more = rowsOf(2 * k + 3);
             l.append(RowList<int>(more));
             r.append(more);
             l.append(RowList<int>(more));
             r.append(more);
         }},
    };
    for (const Case& c : cases) {
        Rows want = rowsOf(c.size);
        RowList<int> list(want);
        // Taken before the edit, while both lists still share their chunks; an edit made in place
        // in a shared chunk would show up here.
        const RowList<int> copy = list;
        const Rows before = want;
        c.edit(list, want);
        expectSame(list, want, c.name);
        expectSame(copy, before, c.name); // the copy keeps the rows it had
    }
}

TEST(RowList, ReplacedRowsAreFoundInEveryChunkAndNowhereElse) {
    const RowList<int> last(rowsOf(3 * k + 7));
    RowList<int> next = last;
    EXPECT_TRUE(next.isSharedWith(last));
    EXPECT_EQ(replacedRows(last, next, 4), QList<qsizetype>());
    // Positions k - 1 and k lie on either side of a chunk border, and 3k + 6 is the last row. Each
    // gets a new row with its old value, so == still holds while replacedRows, which goes by
    // identity, reports all three.
    for (qsizetype i : {k - 1, k, 3 * k + 6})
        next.replace(i, Shared<int>(int(i)));
    EXPECT_FALSE(next.isSharedWith(last));
    EXPECT_TRUE(next == last) << "equal values, other rows";
    EXPECT_EQ(replacedRows(last, next, 4), QList<qsizetype>({k - 1, k, 3 * k + 6}));
    // Past the limit the answer is nullopt, not a shortened list, so a caller can tell "too many"
    // from "these are all".
    EXPECT_EQ(replacedRows(last, next, 2), std::nullopt) << "more than the limit";
    EXPECT_EQ(replacedRows(last, next.mid(1), 4), std::nullopt) << "another length";
    next.replace(0, Shared<int>(-1));
    EXPECT_FALSE(next == last);
}

} // namespace
} // namespace kelvarin
