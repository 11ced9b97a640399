// The tokens and the recursive-descent parser of filter queries. Internal to the filter
// module: filter_parse.cpp holds the grammar, filter_atoms.cpp the meaning of each atom.
#pragma once

#include "core/filter.h"
#include "core/filter_nodes.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace kelvarin::filter_detail {

enum class T { And, Or, Not, LParen, RParen, Comma, Atom };

struct Tok {
    T kind;
    QString text; // the operator character, or the atom with quotes and escapes resolved, trimmed
    int start;
    int end; // exclusive; an atom's trailing plain spaces are not part of it
};

// The tokens of the query in text order; throws FilterException for an unclosed quote.
[[nodiscard]] QList<Tok> tokenize(const QString& query);

class Parser {
public:
    Parser(const QString& query, QList<Tok> tokens, const FilterEnv& env);

    [[nodiscard]] CompiledFilter parseAll();

private:
    [[nodiscard]] NodePtr parseOr();
    [[nodiscard]] NodePtr parseAnd();
    [[nodiscard]] NodePtr parseNot();
    [[nodiscard]] NodePtr parsePrimary();

    // filter_atoms.cpp
    [[nodiscard]] NodePtr atom(const Tok& token) const;
    [[nodiscard]] QDate date(const QString& operand, const Tok& token) const;
    [[nodiscard]] QSet<QString> projectIds(const QString& pattern, bool withSubProjects) const;
    [[nodiscard]] QSet<QString> sectionIds(const QString& pattern) const;
    [[nodiscard]] NodePtr assignment(const Tok& token, bool to, const QString& name) const;
    [[nodiscard]] static QString suggest(const QString& lower);
    // One overdue test serves every atom of the query that needs it.
    [[nodiscard]] std::shared_ptr<const OverdueTest> overdueTest() const;

    [[nodiscard]] bool atEnd() const { return m_pos >= m_tokens.size(); }
    [[nodiscard]] bool nextIs(T kind) const { return !atEnd() && m_tokens.at(m_pos).kind == kind; }

    const QString& m_query;
    QList<Tok> m_tokens;
    const FilterEnv& m_env;
    qsizetype m_pos = 0;
    int m_depth = 0; // brackets open around the current position
    QDate m_today;
    mutable std::shared_ptr<const OverdueTest> m_overdue;
    mutable bool m_readsLabels = false; // an atom read the task's labels
};

} // namespace kelvarin::filter_detail
