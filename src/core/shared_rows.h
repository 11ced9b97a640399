// Rows shared by every list that holds them. A `Shared<T>` is an immutable row behind a shared
// pointer: copying it copies the pointer, so a list made from another one (a patched query
// result, the groups of a view, its rows and entries) shares the rows it did not change instead
// of copying each of them. `RowList<T>` is a list of such rows that reads like a QList<T>.
// Rows never change once shared, so lists and rows may cross threads.
#pragma once

#include <QList>

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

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
    using Rows = QList<Shared<T>>;

public:
    using value_type = T;
    using size_type = qsizetype;
    using const_reference = const T&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Rows::const_iterator it)
            : m_it(it) {}

        reference operator*() const { return **m_it; }
        pointer operator->() const { return m_it->operator->(); }
        reference operator[](difference_type n) const { return *m_it[n]; }
        const_iterator& operator++() {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_it++); }
        const_iterator& operator--() {
            --m_it;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_it--); }
        const_iterator& operator+=(difference_type n) {
            m_it += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            m_it -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.m_it - b.m_it;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_it == b.m_it; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_it <=> b.m_it;
        }
        // The shared row under the iterator.
        [[nodiscard]] const Shared<T>& row() const { return *m_it; }

    private:
        typename Rows::const_iterator m_it{};
    };
    using iterator = const_iterator;

    RowList() = default;
    RowList(std::initializer_list<T> values) {
        m_rows.reserve(qsizetype(values.size()));
        for (const T& v : values)
            m_rows.append(Shared<T>(v));
    }
    // Each value becomes a row of its own.
    explicit RowList(const QList<T>& values) {
        m_rows.reserve(values.size());
        for (const T& v : values)
            m_rows.append(Shared<T>(v));
    }
    explicit RowList(Rows rows)
        : m_rows(std::move(rows)) {}

    [[nodiscard]] qsizetype size() const { return m_rows.size(); }
    [[nodiscard]] qsizetype count() const { return m_rows.size(); }
    [[nodiscard]] qsizetype length() const { return m_rows.size(); }
    [[nodiscard]] bool isEmpty() const { return m_rows.isEmpty(); }
    [[nodiscard]] bool empty() const { return m_rows.isEmpty(); }
    [[nodiscard]] qsizetype capacity() const { return m_rows.capacity(); }

    [[nodiscard]] const T& at(qsizetype i) const { return *m_rows.at(i); }
    [[nodiscard]] const T& operator[](qsizetype i) const { return *m_rows.at(i); }
    [[nodiscard]] const T& first() const { return *m_rows.first(); }
    [[nodiscard]] const T& last() const { return *m_rows.last(); }
    [[nodiscard]] const T& front() const { return *m_rows.first(); }
    [[nodiscard]] const T& back() const { return *m_rows.last(); }
    // The shared row at `i`, to hand on to another list.
    [[nodiscard]] const Shared<T>& row(qsizetype i) const { return m_rows.at(i); }
    [[nodiscard]] const Rows& rows() const { return m_rows; }

    [[nodiscard]] const_iterator begin() const { return const_iterator(m_rows.cbegin()); }
    [[nodiscard]] const_iterator end() const { return const_iterator(m_rows.cend()); }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    [[nodiscard]] const_iterator constBegin() const { return begin(); }
    [[nodiscard]] const_iterator constEnd() const { return end(); }

    void reserve(qsizetype n) { m_rows.reserve(n); }
    void clear() { m_rows.clear(); }
    void append(Shared<T> row) { m_rows.append(std::move(row)); }
    void append(T value) { m_rows.append(Shared<T>(std::move(value))); }
    void append(const RowList& other) { m_rows.append(other.m_rows); }
    void push_back(Shared<T> row) { m_rows.append(std::move(row)); }
    void prepend(Shared<T> row) { m_rows.prepend(std::move(row)); }
    void insert(qsizetype i, Shared<T> row) { m_rows.insert(i, std::move(row)); }
    void replace(qsizetype i, Shared<T> row) { m_rows.replace(i, std::move(row)); }
    void removeAt(qsizetype i) { m_rows.removeAt(i); }
    template <class Pred> qsizetype removeIf(Pred pred) {
        return m_rows.removeIf([&](const Shared<T>& r) { return pred(*r); });
    }
    // Orders the rows (the rows themselves are not copied); `less` compares two rows.
    template <class Less> void sortBy(Less less) {
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](const Shared<T>& a, const Shared<T>& b) { return less(*a, *b); });
    }

    // The rows that `keep` holds for, sharing them.
    template <class Pred> [[nodiscard]] RowList filtered(Pred keep) const {
        RowList out;
        out.reserve(size());
        for (const Shared<T>& r : m_rows)
            if (keep(*r))
                out.m_rows.append(r);
        return out;
    }
    [[nodiscard]] RowList mid(qsizetype from, qsizetype n = -1) const { return RowList(m_rows.mid(from, n)); }

    // A copy of every row, for code that edits them.
    [[nodiscard]] QList<T> toList() const {
        QList<T> out;
        out.reserve(size());
        for (const Shared<T>& r : m_rows)
            out.append(*r);
        return out;
    }

    // True when both lists are the same storage (a list delivered again unchanged), without
    // looking at any row.
    [[nodiscard]] bool isSharedWith(const RowList& o) const {
        return m_rows.size() == o.m_rows.size() && m_rows.constData() == o.m_rows.constData();
    }

    friend bool operator==(const RowList& a, const RowList& b) { return a.m_rows == b.m_rows; }

private:
    Rows m_rows;
};

// The positions (ascending) where `next` holds another row than `last`, when both are equally
// long and differ in at most `limit` places: what an edit of a few rows that moved none gives.
// None when rows were added or removed, or more than `limit` differ. Rows are told apart by
// identity, so an unchanged row costs one pointer comparison.
template <class T>
[[nodiscard]] std::optional<QList<qsizetype>> replacedRows(const RowList<T>& last, const RowList<T>& next,
                                                           qsizetype limit) {
    if (last.size() != next.size())
        return std::nullopt;
    QList<qsizetype> at;
    if (last.isSharedWith(next))
        return at;
    const Shared<T>* a = last.rows().constData();
    const Shared<T>* b = next.rows().constData();
    for (qsizetype i = 0, n = last.size(); i < n; ++i) {
        if (a[i].sameRow(b[i]))
            continue;
        if (at.size() == limit)
            return std::nullopt;
        at.append(i);
    }
    return at;
}

} // namespace kelvarin
