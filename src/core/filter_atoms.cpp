// The vocabulary of filter queries: what each atom means, resolved against the FilterEnv
// at compile time.
#include "core/date_parser.h"
#include "core/errors.h"
#include "core/filter_exception.h"
#include "core/filter_parser.h"
#include "core/regex.h"
#include "core/text.h"

#include <memory>

namespace kelvarin::filter_detail {

namespace {

// The span is that of the whole atom, even when just its operand is at fault.
FilterException atomError(const QString& message, const Tok& token) {
    return FilterException(message, token.start, token.end);
}

// A name matches as written or with its runs of white space written as "-", so that a
// name of several words can be typed without spaces.
bool nameMatches(const NamePattern& pattern, const QString& name) {
    // The pattern "my-home" finds a project named "My  Home" through the second form, where the
    // two blanks become one "-".
    return pattern.matches(name.toLower()) ||
           pattern.matches(collapseWhitespace(name).toLower().replace(u' ', u'-'));
}

// The flags keep the order of env.projects, because a task's facts name its project by its place
// in that list. Flags in another order would give verdicts about the wrong projects.
NodePtr projectIn(const QSet<QString>& ids, const FilterEnv& env) {
    std::vector<char> byIndex;
    byIndex.reserve(size_t(env.projects.size()));
    for (const FilterProject& p : env.projects)
        byIndex.push_back(ids.contains(p.id) ? 1 : 0);
    return std::make_unique<ProjectIn>(IdSet(ids), std::move(byIndex));
}

// The keywords other than "overdue", which needs the parser's overdue test.
NodePtr keyword(const QString& lower, const FilterEnv& env, const QDate& today) {
    if (lower == u"no priority") {
        return std::make_unique<PriorityIs>(4);
    }
    if (lower == u"today") {
        return std::make_unique<DueOn>(today);
    }
    if (lower == u"tomorrow") {
        return std::make_unique<DueOn>(today.addDays(1));
    }
    if (lower == u"no date") {
        // The member pointer picks the field and the flag says whether it must be present (true)
        // or absent (false).
        return std::make_unique<FieldPresent>(&FilterFields::dueDate, false);
    }
    if (lower == u"no time") {
        return std::make_unique<FieldPresent>(&FilterFields::dueTime, false);
    }
    if (lower == u"recurring") {
        return std::make_unique<FieldPresent>(&FilterFields::recurrence, true);
    }
    if (lower == u"no deadline") {
        return std::make_unique<FieldPresent>(&FilterFields::deadline, false);
    }
    if (lower == u"subtask") {
        return std::make_unique<FieldPresent>(&FilterFields::parentId, true);
    }
    if (lower == u"no labels") {
        return std::make_unique<NoLabels>();
    }
    if (lower == u"view all") {
        return std::make_unique<Always>();
    }
    if (lower == u"assigned") {
        return std::make_unique<FieldPresent>(&FilterFields::assigneeId, true);
    }
    if (lower == u"shared") {
        return projectIn(env.sharedProjectIds, env);
    }
    // Null means "not a keyword" and is no error: atom goes on to the forms that take an operand.
    return nullptr;
}

// Of the patterns that come here, just "created" leaves the word optional, so "created: yesterday"
// gives On, while due and deadline dates give Before or After.
Compare comparison(const RegexMatch& match, int group) {
    if (!match.hasCaptured(group)) {
        return Compare::On;
    }
    return match.captured(group) == u"before" ? Compare::Before : Compare::After;
}

} // namespace

// The first form that fits wins: signs, then fixed words, then forms with an operand. Text that
// fits none ends in an exception, so the result is never null. Although const, this may raise
// m_readsLabels and fill m_overdue.
NodePtr Parser::atom(const Tok& token) const {
    const QString& text = token.text;
    const QString lower = text.toLower();

    if (text.startsWith(u'#')) {
        // With "##Work" both signs must go, or the pattern would be "#Work" and miss the project
        // "Work".
        const bool withSubProjects = text.startsWith(QStringLiteral("##"));
        const QString pattern = text.mid(withSubProjects ? 2 : 1);
        const QSet<QString> ids = projectIds(pattern, withSubProjects);
        // An unknown name is refused while compiling; otherwise a typing mistake would become a
        // condition that quietly matches nothing.
        if (ids.isEmpty()) {
            throw atomError(QStringLiteral("No project matches \"%1\".").arg(pattern), token);
        }
        return projectIn(ids, m_env);
    }
    if (text.startsWith(u'%') || text.startsWith(u'@')) {
        const QString pattern = text.mid(1).toLower();
        // The environment holds no list of labels, so an unknown label cannot be refused here as
        // an unknown project is; just an empty name can.
        if (pattern.isEmpty()) {
            throw atomError(QStringLiteral("Type a label name after %1.").arg(text.front()), token);
        }
        m_readsLabels = true;
        return std::make_unique<LabelMatches>(NamePattern(pattern, true));
    }
    // This must come before the general "/" case, which would take "*" as a name pattern and
    // select tasks that have a section instead of those without one.
    if (text == u"/*") {
        return std::make_unique<FieldPresent>(&FilterFields::sectionId, false);
    }
    if (text.startsWith(u'/')) {
        const QString pattern = text.mid(1);
        if (pattern.isEmpty()) {
            throw atomError(QStringLiteral("Type a section name after /."), token);
        }
        const QSet<QString> ids = sectionIds(pattern);
        if (ids.isEmpty()) {
            throw atomError(QStringLiteral("No section matches \"%1\".").arg(pattern), token);
        }
        return std::make_unique<SectionIn>(IdSet(ids));
    }

    // The anchors keep "p5" and "p12" out, so that they reach suggest and get the hint about
    // priorities.
    static const Regex priority(QStringLiteral("^p([1-4])$"));
    if (const RegexMatch m = priority.match(lower)) {
        return std::make_unique<PriorityIs>(m.captured(1).toInt());
    }
    if (lower == u"overdue") {
        return std::make_unique<Overdue>(overdueTest());
    }
    if (NodePtr node = keyword(lower, m_env, m_today)) {
        // The flag is only raised, never cleared: in "@home & today" the second atom must not undo
        // what the first one set.
        m_readsLabels = m_readsLabels || lower == u"no labels";
        return node;
    }

    static const Regex assigned(QStringLiteral("^assigned\\s+(to|by)\\s*:\\s*(.+)$"));
    if (const RegexMatch m = assigned.match(lower)) {
        return assignment(token, m.captured(1) == u"to", trimmed(m.captured(2)));
    }

    static const Regex days(QStringLiteral("^(?:next )?(\\d{1,3}) days?$"));
    if (const RegexMatch m = days.match(lower)) {
        const int count = m.captured(1).toInt();
        // Today counts as the first day: on the 10th, "3 days" adds 2 and gives the 12th as the
        // last day. The overdue test lets overdue tasks in as well.
        return std::make_unique<DueWithin>(overdueTest(), m_today.addDays(count - 1));
    }

    static const Regex due(QStringLiteral("^(?:date|due)\\s+(before|after)\\s*:\\s*(.+)$"));
    if (const RegexMatch m = due.match(lower)) {
        // The operand is turned back into the stored text form, whose text order is date order, so
        // it can be compared with a task's due date without parsing that.
        return std::make_unique<DateFieldCompare>(&FilterFields::dueDate, comparison(m, 1),
                                                  formatDate(date(m.captured(2), token)));
    }
    static const Regex deadline(QStringLiteral("^deadline\\s+(before|after)\\s*:\\s*(.+)$"));
    if (const RegexMatch m = deadline.match(lower)) {
        return std::make_unique<DateFieldCompare>(&FilterFields::deadline, comparison(m, 1),
                                                  formatDate(date(m.captured(2), token)));
    }
    static const Regex created(QStringLiteral("^created(?:\\s+(before|after))?\\s*:\\s*(.+)$"));
    if (const RegexMatch m = created.match(lower)) {
        return std::make_unique<CreatedCompare>(comparison(m, 1), date(m.captured(2), token));
    }

    // The operand may be empty in this pattern so that a bare "search:" gets its own message
    // below, not the general one. DotAll lets the words run over line breaks.
    static const Regex search(QStringLiteral("^search\\s*:\\s*(.*)$"), Regex::DotAll);
    if (const RegexMatch m = search.match(lower)) {
        const QString words = trimmed(m.captured(1));
        if (words.isEmpty()) {
            throw atomError(QStringLiteral("Type what to search for after \"search:\"."), token);
        }
        // Project and section names do not depend on the task: match them once here.
        NamePattern pattern(words, false);
        QSet<QString> projects;
        for (const FilterProject& project : m_env.projects) {
            // The pattern is not a whole-name one, so "search: wor" also takes in the tasks of a
            // project named "Work".
            if (pattern.matches(project.name)) {
                projects.insert(project.id);
            }
        }
        QSet<QString> sections;
        for (const FilterSectionInfo& section : m_env.sections) {
            if (pattern.matches(section.name)) {
                sections.insert(section.id);
            }
        }
        m_readsLabels = true;
        // The pattern is moved away only here, after both loops have used it.
        return std::make_unique<Search>(std::move(pattern), IdSet(projects), IdSet(sections));
    }

    throw atomError(suggest(lower), token);
}

std::shared_ptr<const OverdueTest> Parser::overdueTest() const {
    // Built on first need and then shared, so that "overdue | 7 days" works out the cut-off
    // minutes for yesterday and today just once.
    if (!m_overdue) {
        m_overdue = std::make_shared<const OverdueTest>(m_env.now);
    }
    return m_overdue;
}

// Reads the operand of a date condition, trying the strict forms before free wording. It returns a
// date or throws, so callers need no check for an invalid one.
QDate Parser::date(const QString& operand, const Tok& token) const {
    const QString text = trimmed(operand);
    static const Regex ago(QStringLiteral("^(\\d{1,4})\\s*days?\\s*ago$"));
    static const Regex minus(QStringLiteral("^-\\s*(\\d{1,4})\\s*days?$"));
    RegexMatch m = ago.match(text);
    if (!m) {
        m = minus.match(text);
    }
    if (m) {
        // Both patterns keep the number in group 1, so "3 days ago" and "-3 days" alike give today
        // minus 3.
        return m_today.addDays(-m.captured(1).toInt());
    }
    if (text == u"yesterday") {
        return m_today.addDays(-1);
    }
    if (const auto iso = parseIsoDate(text)) {
        return *iso;
    }
    // parseDate finds a date inside a longer text, so the phrase must fill the whole operand;
    // otherwise "tomorrow maybe" would pass as tomorrow.
    if (const auto found = parseDate(text, m_env.now, m_env.weekStart);
        found && found->start == 0 && found->end == text.size() && found->value.isValid()) {
        return found->value;
    }
    throw atomError(QStringLiteral("I could not read the date \"%1\".").arg(text), token);
}

QSet<QString> Parser::projectIds(const QString& pattern, bool withSubProjects) const {
    const NamePattern whole(pattern.toLower(), true);
    QSet<QString> ids;
    for (const FilterProject& project : m_env.projects) {
        if (nameMatches(whole, project.name)) {
            ids.insert(project.id);
        }
    }
    if (withSubProjects && !ids.isEmpty()) {
        // A child can stand before its parent in the list, so passes repeat until one adds
        // nothing. With the order grandchild, child, root, the first pass adds the child and the
        // second the grandchild. The set only grows, so parents that form a ring end the loop too.
        bool added = true;
        while (added) {
            added = false;
            for (const FilterProject& project : m_env.projects) {
                if (project.parentId && ids.contains(*project.parentId) && !ids.contains(project.id)) {
                    ids.insert(project.id);
                    added = true;
                }
            }
        }
    }
    return ids;
}

QSet<QString> Parser::sectionIds(const QString& pattern) const {
    const NamePattern whole(pattern.toLower(), true);
    QSet<QString> ids;
    for (const FilterSectionInfo& section : m_env.sections) {
        if (nameMatches(whole, section.name)) {
            ids.insert(section.id);
        }
    }
    return ids;
}

NodePtr Parser::assignment(const Tok& token, bool to, const QString& name) const {
    const auto field = to ? &FilterFields::assigneeId : &FilterFields::assignedBy;
    if (name == u"me") {
        QSet<QString> me;
        // Without a user id the set stays empty, so "me" matches nobody instead of making the
        // query fail.
        if (m_env.myUserId) {
            me.insert(*m_env.myUserId);
        }
        return std::make_unique<PersonIn>(field, IdSet(me));
    }
    // The word is special only after "to"; in "assigned by: others" it is looked up as a member's
    // name.
    if (to && name == u"others") {
        return std::make_unique<AssignedToOthers>(m_env.myUserId);
    }
    const NamePattern whole(name, true);
    QSet<QString> ids;
    for (auto it = m_env.memberNames.cbegin(); it != m_env.memberNames.cend(); ++it) {
        // All members whose display name fits are taken, so with two people of the same name the
        // tasks of both match. Unlike projects and sections, names here have no "-" spelling.
        if (whole.matches(it.value().toLower())) {
            ids.insert(it.key());
        }
    }
    if (ids.isEmpty()) {
        throw atomError(QStringLiteral("Nobody you share a project with matches \"%1\".").arg(name), token);
    }
    return std::make_unique<PersonIn>(field, IdSet(ids));
}

// Picks the message for text that no form accepted, the most specific hint first.
QString Parser::suggest(const QString& lower) {
    static const Regex dateWord(QStringLiteral("^(date|due|deadline|created)\\b"));
    static const Regex priorityLike(QStringLiteral("^p\\d+$"));
    if (dateWord.test(lower) && !lower.contains(u':')) {
        return QStringLiteral(
            "Add \"before:\" or \"after:\" and a date, for example \"due before: tomorrow\".");
    }
    // p1 to p4 were taken earlier in atom, so this sees numbers such as p0 or p12.
    if (lower.startsWith(u'p') && priorityLike.test(lower)) {
        return QStringLiteral("Priorities are p1, p2, p3 and p4.");
    }
    if (lower.startsWith(QStringLiteral("assigned"))) {
        return QStringLiteral("Try \"assigned to: me\", \"assigned to: others\", \"assigned by: me\", "
                              "\"assigned\" or \"!assigned\".");
    }
    // Only %1 is replaced: "%label" has no digit after its sign, so arg leaves it as it stands.
    return QStringLiteral("I do not understand \"%1\". Try \"today\", \"p1\", \"#Project\", \"%label\" or "
                          "\"search: words\".")
        .arg(lower);
}

} // namespace kelvarin::filter_detail
