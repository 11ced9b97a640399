// Rows shared by every list that holds them. A `Shared<T>` is an immutable row behind a shared
// pointer: copying it copies the pointer, so a list made from another one (a patched query
// result, the groups of a view, its rows and entries) shares the rows it did not change instead
// of copying each of them. `RowList<T>` is a list of such rows that reads like a QList<T>.
// Rows never change once shared, so lists and rows may cross threads.
//
// A RowList keeps its rows in chunks of `kChunk`, each shared on its own: a copy of the list
// shares every chunk, and replacing a row copies only that row's chunk. A list that a write
// changed in a few places then costs what changed, not one reference count per row (each on a
// cache line of its own, which the other thread's copies touch too).
#pragma once

#include <QList>

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvarin {

template <class T> class Shared {
public:
    Shared()
        : m_p(empty()) {}
    // Implicit, so that a row can be handed over where a shared one is kept.
    Shared(T value)
        : m_p(std::make_shared<const T>(std::move(value))) {}

    [[nodiscard]] const T& operator*() const { return *m_p; }
    [[nodiscard]] const T* operator->() const { return m_p.get(); }
    operator const T&() const { return *m_p; }
    [[nodiscard]] const T& get() const { return *m_p; }
    // The same row, not only an equal one.
    [[nodiscard]] bool sameRow(const Shared& o) const { return m_p == o.m_p; }

    friend bool operator==(const Shared& a, const Shared& b) { return a.m_p == b.m_p || *a.m_p == *b.m_p; }
    friend bool operator==(const Shared& a, const T& b) { return *a.m_p == b; }

private:
    static const std::shared_ptr<const T>& empty() {
        static const std::shared_ptr<const T> e = std::make_shared<const T>();
        return e;
    }

    std::shared_ptr<const T> m_p;
};

template <class T> class RowList {
public:
    // Rows per chunk; every chunk but the last is full.
    static constexpr qsizetype kChunk = 256;

private:
    static constexpr int kShift = 8;
    static_assert(qsizetype(1) << kShift == kChunk);
    using Chunk = QList<Shared<T>>;

    // Walks the rows, reading each as its value or, with `ByRow`, as the shared row.
    template <bool ByRow> class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::conditional_t<ByRow, Shared<T>, T>;
        using difference_type = qsizetype;
        using pointer = const value_type*;
        using reference = const value_type&;

        Iter() = default;
        Iter(const Chunk* chunks, qsizetype i)
            : m_chunks(chunks)
            , m_i(i) {}

        reference operator*() const {
            if constexpr (ByRow)
                return row();
            else
                return *row();
        }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iter& operator++() {
            ++m_i;
            return *this;
        }
        Iter operator++(int) { return Iter(m_chunks, m_i++); }
        Iter& operator--() {
            --m_i;
            return *this;
        }
        Iter operator--(int) { return Iter(m_chunks, m_i--); }
        Iter& operator+=(difference_type n) {
            m_i += n;
            return *this;
        }
        Iter& operator-=(difference_type n) {
            m_i -= n;
            return *this;
        }
        friend Iter operator+(Iter a, difference_type n) { return a += n; }
        friend Iter operator+(difference_type n, Iter a) { return a += n; }
        friend Iter operator-(Iter a, difference_type n) { return a -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return a.m_i - b.m_i; }
        friend bool operator==(const Iter& a, const Iter& b) { return a.m_i == b.m_i; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.m_i <=> b.m_i; }
        // The shared row under the iterator.
        [[nodiscard]] const Shared<T>& row() const {
            return m_chunks[m_i >> kShift].constData()[m_i & (kChunk - 1)];
        }

    private:
        const Chunk* m_chunks = nullptr;
        qsizetype m_i = 0;
    };

public:
    using value_type = T;
    using size_type = qsizetype;
    using const_reference = const T&;
    using const_iterator = Iter<false>;
    using iterator = const_iterator;

    // The shared rows in order, to hand on to another list.
    class SharedRows {
    public:
        using const_iterator = Iter<true>;
        explicit SharedRows(const RowList& list)
            : m_list(&list) {}
        [[nodiscard]] const_iterator begin() const { return const_iterator(m_list->m_chunks.constData(), 0); }
        [[nodiscard]] const_iterator end() const {
            return const_iterator(m_list->m_chunks.constData(), m_list->m_size);
        }
        [[nodiscard]] qsizetype size() const { return m_list->m_size; }
        // A flat list of the rows (one reference count per row).
        [[nodiscard]] QList<Shared<T>> toList() const { return QList<Shared<T>>(begin(), end()); }

    private:
        const RowList* m_list;
    };

    RowList() = default;
    RowList(std::initializer_list<T> values) {
        reserve(qsizetype(values.size()));
        for (const T& v : values)
            append(Shared<T>(v));
    }
    // Each value becomes a row of its own.
    explicit RowList(const QList<T>& values) {
        reserve(values.size());
        for (const T& v : values)
            append(Shared<T>(v));
    }
    explicit RowList(const QList<Shared<T>>& rows) {
        reserve(rows.size());
        for (const Shared<T>& r : rows)
            append(r);
    }

    [[nodiscard]] qsizetype size() const { return m_size; }
    [[nodiscard]] qsizetype count() const { return m_size; }
    [[nodiscard]] qsizetype length() const { return m_size; }
    [[nodiscard]] bool isEmpty() const { return m_size == 0; }
    [[nodiscard]] bool empty() const { return m_size == 0; }

    [[nodiscard]] const T& at(qsizetype i) const { return *row(i); }
    [[nodiscard]] const T& operator[](qsizetype i) const { return *row(i); }
    [[nodiscard]] const T& first() const { return *row(0); }
    [[nodiscard]] const T& last() const { return *row(m_size - 1); }
    [[nodiscard]] const T& front() const { return first(); }
    [[nodiscard]] const T& back() const { return last(); }
    // The shared row at `i`, to hand on to another list.
    [[nodiscard]] const Shared<T>& row(qsizetype i) const {
        Q_ASSERT(i >= 0 && i < m_size);
        return m_chunks.at(i >> kShift).at(i & (kChunk - 1));
    }
    [[nodiscard]] SharedRows rows() const { return SharedRows(*this); }

    [[nodiscard]] const_iterator begin() const { return const_iterator(m_chunks.constData(), 0); }
    [[nodiscard]] const_iterator end() const { return const_iterator(m_chunks.constData(), m_size); }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    [[nodiscard]] const_iterator constBegin() const { return begin(); }
    [[nodiscard]] const_iterator constEnd() const { return end(); }

    void reserve(qsizetype n) { m_chunks.reserve((n + kChunk - 1) >> kShift); }
    void clear() {
        m_chunks.clear();
        m_size = 0;
    }
    void append(Shared<T> row) {
        if ((m_size & (kChunk - 1)) == 0) {
            Chunk chunk;
            chunk.reserve(kChunk);
            m_chunks.append(std::move(chunk));
        }
        m_chunks.last().append(std::move(row));
        ++m_size;
    }
    void append(T value) { append(Shared<T>(std::move(value))); }
    void append(const RowList& other) {
        // Whole chunks are shared while this list ends on a chunk's border, the other's last one
        // too (it then ends this list).
        qsizetype i = 0;
        for (; i < other.m_size && (m_size & (kChunk - 1)) == 0; i += kChunk) {
            const Chunk& chunk = other.m_chunks.at(i >> kShift);
            m_chunks.append(chunk);
            m_size += chunk.size();
        }
        for (; i < other.m_size; ++i)
            append(other.row(i));
    }
    void push_back(Shared<T> row) { append(std::move(row)); }
    void prepend(Shared<T> row) { insert(0, std::move(row)); }
    // The chunks before the one holding `i` stay shared; the rest are made anew.
    void insert(qsizetype i, Shared<T> row) {
        std::vector<Shared<T>> tail = takeFrom(i);
        append(std::move(row));
        for (Shared<T>& r : tail)
            append(std::move(r));
    }
    // Copies the row's chunk only (when the chunk is shared).
    void replace(qsizetype i, Shared<T> row) {
        Q_ASSERT(i >= 0 && i < m_size);
        m_chunks[i >> kShift][i & (kChunk - 1)] = std::move(row);
    }
    void removeAt(qsizetype i) {
        std::vector<Shared<T>> tail = takeFrom(i);
        for (size_t k = 1; k < tail.size(); ++k)
            append(std::move(tail[k]));
    }
    template <class Pred> qsizetype removeIf(Pred pred) {
        const qsizetype before = m_size;
        *this = filtered([&](const T& t) { return !pred(t); });
        return before - m_size;
    }
    // Orders the rows (the rows themselves are not copied); `less` compares two rows.
    template <class Less> void sortBy(Less less) {
        std::vector<Shared<T>> all = takeFrom(0);
        std::stable_sort(all.begin(), all.end(),
                         [&](const Shared<T>& a, const Shared<T>& b) { return less(*a, *b); });
        for (Shared<T>& r : all)
            append(std::move(r));
    }

    // The rows that `keep` holds for, sharing them.
    template <class Pred> [[nodiscard]] RowList filtered(Pred keep) const {
        RowList out;
        out.reserve(m_size);
        for (const Shared<T>& r : rows())
            if (keep(*r))
                out.append(r);
        return out;
    }
    // `n` rows from `from` (to the end when `n` is negative), sharing whole chunks when `from`
    // starts one (and the last, partly filled chunk when the rows run to the end).
    [[nodiscard]] RowList mid(qsizetype from, qsizetype n = -1) const {
        from = std::clamp<qsizetype>(from, 0, m_size);
        const qsizetype to = n < 0 ? m_size : std::min(m_size, from + n);
        RowList out;
        out.reserve(to - from);
        qsizetype i = from;
        for (; i < to && (i & (kChunk - 1)) == 0 && (to - i >= kChunk || to == m_size); i += kChunk) {
            const Chunk& chunk = m_chunks.at(i >> kShift);
            out.m_chunks.append(chunk);
            out.m_size += chunk.size();
        }
        for (; i < to; ++i)
            out.append(row(i));
        return out;
    }

    // A copy of every row, for code that edits them.
    [[nodiscard]] QList<T> toList() const {
        QList<T> out;
        out.reserve(m_size);
        for (const T& t : *this)
            out.append(t);
        return out;
    }

    // True when both lists are the same storage (a list delivered again unchanged), without
    // looking at any row.
    [[nodiscard]] bool isSharedWith(const RowList& o) const {
        return m_size == o.m_size && m_chunks.constData() == o.m_chunks.constData();
    }

    // True when both lists hold the rows from `i` (a multiple of `kChunk`) to that chunk's end
    // in the same storage: rows a patch left where they were, which a walk can pass over whole.
    [[nodiscard]] bool sharesChunkAt(const RowList& o, qsizetype i) const {
        const qsizetype c = i >> kShift;
        return (i & (kChunk - 1)) == 0 && c < m_chunks.size() && c < o.m_chunks.size() &&
               m_chunks[c].size() == o.m_chunks[c].size() &&
               m_chunks[c].constData() == o.m_chunks[c].constData();
    }

    friend bool operator==(const RowList& a, const RowList& b) {
        if (a.m_size != b.m_size)
            return false;
        for (qsizetype c = 0; c < a.m_chunks.size(); ++c)
            if (a.m_chunks[c].constData() != b.m_chunks[c].constData() && a.m_chunks[c] != b.m_chunks[c])
                return false;
        return true;
    }

    template <class U>
    friend std::optional<QList<qsizetype>> replacedRows(const RowList<U>& last, const RowList<U>& next,
                                                        qsizetype limit);

private:
    // Removes the rows from `i` on and hands them back; the chunks before `i`'s stay shared.
    std::vector<Shared<T>> takeFrom(qsizetype i) {
        Q_ASSERT(i >= 0 && i <= m_size);
        const qsizetype start = i & ~(kChunk - 1);
        std::vector<Shared<T>> tail;
        tail.reserve(size_t(m_size - i));
        for (qsizetype k = i; k < m_size; ++k)
            tail.push_back(row(k));
        QList<Shared<T>> head;
        for (qsizetype k = start; k < i; ++k)
            head.append(row(k));
        m_chunks.resize(start >> kShift);
        m_size = start;
        for (Shared<T>& r : head)
            append(std::move(r));
        return tail;
    }

    QList<Chunk> m_chunks;
    qsizetype m_size = 0;
};

// The positions (ascending) where `next` holds another row than `last`, when both are equally
// long and differ in at most `limit` places: what an edit of a few rows that moved none gives.
// None when rows were added or removed, or more than `limit` differ. Rows are told apart by
// identity, and a chunk both lists share is passed over whole.
template <class T>
[[nodiscard]] std::optional<QList<qsizetype>> replacedRows(const RowList<T>& last, const RowList<T>& next,
                                                           qsizetype limit) {
    if (last.size() != next.size())
        return std::nullopt;
    QList<qsizetype> at;
    for (qsizetype c = 0; c < last.m_chunks.size(); ++c) {
        const Shared<T>* a = last.m_chunks[c].constData();
        const Shared<T>* b = next.m_chunks[c].constData();
        if (a == b)
            continue;
        for (qsizetype i = 0, n = last.m_chunks[c].size(); i < n; ++i) {
            if (a[i].sameRow(b[i]))
                continue;
            if (at.size() == limit)
                return std::nullopt;
            at.append(c * RowList<T>::kChunk + i);
        }
    }
    return at;
}

} // namespace kelvarin
