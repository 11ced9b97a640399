// Tokens, operators, brackets and branches of filter queries.
#include "core/filter.h"

#include "core/date_parser.h"
#include "core/errors.h"
#include "core/filter_exception.h"
#include "core/filter_parser.h"
#include "core/text.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kelvarin {

namespace filter_detail {

namespace {

// Real queries nest a few brackets deep; the limit keeps hostile input from exhausting
// the stack of the recursive parser.
constexpr int kMaxBracketDepth = 100;

// Empty for an ordinary character. tokenize uses the value to make an operator token and its mere
// presence to end an atom.
std::optional<T> operatorKind(QChar c) {
    switch (c.unicode()) {
    case u'&':
        return T::And;
    case u'|':
        return T::Or;
    case u'!':
        return T::Not;
    case u'(':
        return T::LParen;
    case u')':
        return T::RParen;
    case u',':
        return T::Comma;
    default:
        return std::nullopt;
    }
}

// Inside a "search:" atom "!" and "(" are plain text, so "search: wow!" stays one atom; elsewhere
// each operator character ends the atom.
bool endsSearchAtom(QChar c) {
    return c == u'&' || c == u'|' || c == u',' || c == u')';
}

// Tells, as an atom's buffer grows, whether it begins with "search:" after leading white
// space. The buffer's front never changes, so the answer is found once and kept.
class SearchPrefix {
public:
    // Called before each plain character is added. It returns false while the buffer is too short
    // to tell, and keeps the answer once seven characters follow the leading white space.
    bool check(const QString& buffer) {
        if (m_decided) {
            return m_result;
        }
        // m_scanned resumes where the last call stopped, so a long run of white space is not read
        // again for each added character.
        while (m_first < 0 && m_scanned < buffer.size()) {
            if (!isJsSpace(buffer.at(m_scanned))) {
                m_first = m_scanned;
            }
            ++m_scanned;
        }
        static constexpr char16_t kPrefix[] = u"search:";
        // The array's size counts the terminating zero; less one, the length is 7.
        constexpr qsizetype kLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
        if (m_first < 0 || buffer.size() - m_first < kLength) {
            return false;
        }
        m_decided = true;
        m_result = true;
        for (qsizetype i = 0; i < kLength; ++i) {
            if (buffer.at(m_first + i).toLower() != QChar(kPrefix[i])) {
                m_result = false;
                break;
            }
        }
        return m_result;
    }

private:
    // Index of the first character that is not white space, -1 until one has been seen.
    qsizetype m_first = -1;
    qsizetype m_scanned = 0;
    bool m_decided = false;
    bool m_result = false;
};

} // namespace

// Spaces separate nothing inside an atom; only an operator or the end of the query closes it. "p1
// & today" gives an atom at 0 to 2, "&" at 3 to 4 and an atom at 5 to 10, ends exclusive.
QList<Tok> tokenize(const QString& query) {
    QList<Tok> tokens;
    const qsizetype n = query.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = query.at(i);
        if (c == u' ' || c == u'\t' || c == u'\n') {
            ++i;
            continue;
        }
        if (const auto kind = operatorKind(c)) {
            tokens.append(Tok{*kind, QString(c), int(i), int(i + 1)});
            ++i;
            continue;
        }
        const qsizetype start = i;
        QString buffer;
        SearchPrefix searchPrefix;
        bool search = false;
        while (i < n) {
            const QChar ch = query.at(i);
            // The escaped character goes in without being tested as an operator or quote. A
            // backslash that ends the query has nothing to escape and is kept as text.
            if (ch == u'\\' && i + 1 < n) {
                buffer += query.at(i + 1);
                i += 2;
                continue;
            }
            // Everything up to the next quote is literal, operators and backslashes included.
            // Quoted text joins the atom around it rather than forming a token of its own.
            if (ch == u'"') {
                const qsizetype close = query.indexOf(u'"', i + 1);
                if (close < 0) {
                    throw FilterException(QStringLiteral("A quote is not closed."), int(i), int(n));
                }
                buffer += QStringView(query).mid(i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
            // The check comes before the character is judged, so in "search:(a" the bracket
            // already falls under the search rules. Once set, the flag holds for the rest of the
            // atom.
            if (!search && searchPrefix.check(buffer)) {
                search = true;
            }
            if (search ? endsSearchAtom(ch) : operatorKind(ch).has_value()) {
                break;
            }
            buffer += ch;
            ++i;
        }
        QString text = trimmed(buffer);
        // A pair of empty quotes leaves no text and gives no token. The outer loop still moves on,
        // since the atom's first character was no operator and has been consumed.
        if (text.isEmpty()) {
            continue;
        }
        // The positions refer to the raw query, with its quotes and backslashes, while the token's
        // text has them resolved.
        qsizetype end = i;
        while (end > start && query.at(end - 1) == u' ') {
            --end;
        }
        tokens.append(Tok{T::Atom, std::move(text), int(start), int(end)});
    }
    return tokens;
}

Parser::Parser(const QString& query, QList<Tok> tokens, const FilterEnv& env)
    : m_query(query)
    , m_tokens(std::move(tokens))
    , m_env(env)
    , m_today(dateOnly(env.now)) {}

// Needs at least one token, which parseFilter ensures. Each round parses one comma-separated
// branch and either throws or consumes a token, so the token before m_pos exists afterwards.
CompiledFilter Parser::parseAll() {
    CompiledFilter result;
    while (true) {
        const Tok& first = m_tokens.at(m_pos);
        // The tree becomes shared here because both test functions and the branch's condition hold
        // on to it.
        std::shared_ptr<const Node> predicate = parseOr();
        const Tok& last = m_tokens.at(m_pos - 1);
        // Cut from the raw query, so quotes and escapes survive: "today , p1" gives the sources
        // "today" and "p1".
        QString source = trimmed(m_query.mid(first.start, last.end - first.start));
        result.branches.append(
            FilterBranch{std::move(source),
                         [predicate](const FilterTask& task) { return predicate->eval(fieldsOf(task)); },
                         [predicate](const FilterFields& task) { return predicate->eval(task); }, predicate});
        if (atEnd()) {
            result.readsLabels = m_readsLabels;
            // Stamps the project list this query was compiled against; ProjectIn answers compact
            // facts by a project's place in that list.
            result.projectsStamp = kelvarin::projectsStamp(m_env.projects);
            return result;
        }
        const Tok& next = m_tokens.at(m_pos);
        if (next.kind == T::RParen) {
            throw FilterException(QStringLiteral("There is a \")\" without a matching \"(\"."), next.start,
                                  next.end);
        }
        // Reached when a condition is followed directly by "!" or "(", as in "today (p1)". "today
        // p1" does not come here, being a single atom.
        if (next.kind != T::Comma) {
            throw FilterException(QStringLiteral("Use & or | between conditions."), next.start, next.end);
        }
        ++m_pos;
        if (atEnd()) {
            throw FilterException(QStringLiteral("Add a query after the comma."), next.start, next.end);
        }
    }
}

// The loosest operator: "a | b & c" becomes AnyOf of a and AllOf of b and c. A lone operand is
// returned without a wrapper.
NodePtr Parser::parseOr() {
    NodePtr left = parseAnd();
    if (!nextIs(T::Or)) {
        return left;
    }
    std::vector<NodePtr> operands;
    operands.push_back(std::move(left));
    while (nextIs(T::Or)) {
        ++m_pos;
        operands.push_back(parseAnd());
    }
    return std::make_unique<AnyOf>(std::move(operands));
}

NodePtr Parser::parseAnd() {
    NodePtr left = parseNot();
    if (!nextIs(T::And)) {
        return left;
    }
    std::vector<NodePtr> operands;
    operands.push_back(std::move(left));
    while (nextIs(T::And)) {
        ++m_pos;
        operands.push_back(parseNot());
    }
    return std::make_unique<AllOf>(std::move(operands));
}

// Binds tighter than "&", so "!a & b" negates only a; brackets are needed to negate more.
NodePtr Parser::parseNot() {
    // A run of "!" is read in a loop, not by recursion, and only its parity matters.
    bool negate = false;
    while (nextIs(T::Not)) {
        const Tok& bang = m_tokens.at(m_pos);
        ++m_pos;
        if (atEnd()) {
            throw FilterException(QStringLiteral("\"!\" needs a condition after it."), bang.start, bang.end);
        }
        negate = !negate;
    }
    NodePtr operand = parsePrimary();
    if (negate) {
        return std::make_unique<Negation>(std::move(operand));
    }
    return operand;
}

NodePtr Parser::parsePrimary() {
    if (atEnd()) {
        // For "today &" the error points at the "&", the last token there is.
        const Tok& last = m_tokens.back();
        throw FilterException(QStringLiteral("The query ends too soon; add a condition."), last.start,
                              last.end);
    }
    const Tok& token = m_tokens.at(m_pos);
    switch (token.kind) {
    case T::RParen:
        throw FilterException(QStringLiteral("Nothing between the brackets."), token.start, token.end);
    case T::LParen: {
        // m_depth counts the brackets now open, so 100 levels are accepted and the 101st throws.
        if (m_depth >= kMaxBracketDepth) {
            throw FilterException(QStringLiteral("Too many brackets inside each other."), token.start,
                                  token.end);
        }
        ++m_pos;
        ++m_depth;
        NodePtr operand = parseOr();
        --m_depth;
        if (nextIs(T::RParen)) {
            ++m_pos;
            return operand;
        }
        if (nextIs(T::Comma)) {
            const Tok& comma = m_tokens.at(m_pos);
            throw FilterException(QStringLiteral("A comma starts a new list; it cannot go inside brackets."),
                                  comma.start, comma.end);
        }
        // parseOr stopped at the end or at a token it cannot use; the error points at the opening
        // bracket.
        throw FilterException(QStringLiteral("Missing \")\" to close this bracket."), token.start, token.end);
    }
    case T::Atom:
        ++m_pos;
        return atom(token);
    case T::And:
    case T::Or:
    case T::Comma:
    case T::Not:
        break;
    }
    throw FilterException(QStringLiteral("Expected a condition here."), token.start, token.end);
}

} // namespace filter_detail

// Holds pointers into the task, so the result must not outlive it. The initialisers are positional
// and must follow the order of FilterFields' members.
FilterFields fieldsOf(const FilterTask& task) {
    return {&task.title,   &task.description, &task.projectId,  &task.sectionId,  &task.parentId,
            task.priority, &task.dueDate,     &task.dueTime,    &task.recurrence, &task.deadline,
            &task.labels,  &task.createdAt,   &task.assigneeId, &task.assignedBy};
}

bool CompiledFilter::matches(const FilterFields& task) const {
    for (const FilterBranch& branch : branches) {
        if (branch.test(task)) {
            return true;
        }
    }
    return false;
}

bool CompiledFilter::matches(const FilterTask& task) const {
    return matches(fieldsOf(task));
}

// `out` needs room for one char per fact and receives 1 or 0. 1200 tasks are taken in runs of 512,
// 512 and 176.
void CompiledFilter::branchVerdicts(qsizetype branch, std::span<const FilterFacts> facts,
                                    const FilterFieldsAt& fields, char* out) const {
    using namespace filter_detail;
    const Node& condition = *branches.at(branch).condition;
    const qsizetype n = qsizetype(facts.size());
    Known known[kFactsRun];
    for (qsizetype from = 0; from < n; from += kFactsRun) {
        const qsizetype count = std::min(kFactsRun, n - from);
        condition.known(facts.data() + from, count, known);
        for (qsizetype i = 0; i < count; ++i) {
            // The texts are fetched only for tasks the facts leave open, by their index in the
            // whole span rather than in the run.
            out[from + i] =
                known[i] == kUnknown ? char(condition.eval(fields(from + i))) : char(known[i] == kHolds);
        }
    }
}

std::vector<char> CompiledFilter::verdicts(std::span<const FilterFacts> facts,
                                           const FilterFieldsAt& fields) const {
    std::vector<char> result(facts.size(), 0);
    if (branches.isEmpty())
        return result;
    // The first branch writes straight into the result, so a single-branch filter needs no second
    // buffer.
    branchVerdicts(0, facts, fields, result.data());
    std::vector<char> more;
    for (qsizetype b = 1; b < branches.size(); ++b) {
        // Allocates on the first round only; branchVerdicts overwrites each entry, so values left
        // from the previous branch do no harm.
        more.resize(facts.size());
        branchVerdicts(b, facts, fields, more.data());
        for (size_t i = 0; i < result.size(); ++i)
            result[i] |= more[i];
    }
    return result;
}

CompiledFilter parseFilter(const QString& query, const FilterEnv& env) {
    QList<filter_detail::Tok> tokens = filter_detail::tokenize(query);
    // Blank input ends here, before parseAll reads its first token.
    if (tokens.isEmpty()) {
        throw FilterException(QStringLiteral("Type a query, for example \"today & p1\"."), 0, 0);
    }
    return filter_detail::Parser(query, std::move(tokens), env).parseAll();
}

bool looksLikeFilter(const QString& text, const FilterEnv& env) {
    try {
        // Compiles the whole query just to answer. Only FilterException means "no"; another
        // exception passes through to the caller.
        return !parseFilter(text, env).branches.isEmpty();
    } catch (const FilterException&) {
        return false;
    }
}

} // namespace kelvarin
