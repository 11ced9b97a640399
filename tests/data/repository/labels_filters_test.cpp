/*
 * Checks how labels and saved filters are created, edited, merged, ordered and trashed through the
 * repository. Tests call a repository method and then read the table or a watched stream, so that
 * both the returned value and the stored row are tested. An expected message of nullopt means that
 * the call must succeed; a text means that it must be refused in exactly those words. Label names
 * are matched without regard to case, and filter queries have to compile before they are stored.
 */
#include "core/filter_exception.h"
#include "repo_fixture.h"

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}
std::optional<QString> msg(const char* text) {
    return s(text);
}

// Takes the expected text from the parser itself, so the filter tests stay right when its wording
// changes. A query that parses gives a null string.
QString filterMessage(const QString& query, const FilterEnv& env) {
    try {
        (void)parseFilter(query, env);
    } catch (const FilterException& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class Labels : public RepoTest {
protected:
    void label(const QString& id, const QString& name) {
        exec(s("INSERT INTO labels (created_at, updated_at, id, name, color) VALUES (1, 1, ?, ?, 1)"),
             {id, name});
    }
    qint64 links(const QString& where) { return count(s("SELECT COUNT(*) FROM task_labels WHERE ") + where); }
};

TEST_F(Labels, CreateFindsTheLabelOfThatName) {
    label(s("home"), s("home"));
    label(s("anger"), QStringLiteral(u"\u00c4rger"));
    label(s("kelvin"), QStringLiteral(u"\u212a")); // the Kelvin sign folds to an ASCII "k"
    exec(s("UPDATE labels SET updated_at = 5 WHERE id = 'home'"));
    struct Row {
        const char* name;
        QString input;
        std::optional<QString> sameAs;
        std::optional<QString> message;
    } rows[] = {
        {"mark, capitals and spaces", s("  @HoMe "), s("home"), std::nullopt},
        {"capitals beyond ASCII", QStringLiteral(u"\u00e4RGER"), s("anger"), std::nullopt},
        {"a name that folds into ASCII", s("K"), s("kelvin"), std::nullopt},
        {"percent mark", s("%home"), s("home"), std::nullopt},
        {"mark alone", s("%"), std::nullopt, msg("A label needs a name")},
        {"blank", s("   "), std::nullopt, msg("A label needs a name")},
        {"new", s(" @Errands "), std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qint64 before = count(s("SELECT COUNT(*) FROM labels"));
        // Once its mark and spaces are taken off, "%" or a blank name leaves nothing, and the
        // refusal must come before a row is inserted.
        if (r.message) {
            EXPECT_EQ(failure(m_repo->createLabel(r.input)), r.message);
            EXPECT_EQ(count(s("SELECT COUNT(*) FROM labels")), before);
            continue;
        }
        const QString id = await(m_repo->createLabel(r.input));
        // A match returns the existing id: "  @HoMe " loses its spaces and mark, folds to "home"
        // and finds that label. No second row appears, and the stamp stays at 5.
        if (r.sameAs) {
            EXPECT_EQ(id, *r.sameAs);
            EXPECT_EQ(count(s("SELECT COUNT(*) FROM labels")), before);
            EXPECT_EQ(count(s("SELECT updated_at FROM labels WHERE id = 'home'")), 5);
        } else {
            const Label row = await(m_repo->db.run([id](Connection& c) {
                return selectRows<Label>(c, s("SELECT * FROM labels WHERE id = ?"), id).value(0);
            }));
            EXPECT_EQ(row.name, s("Errands"));
            EXPECT_EQ(row.color, 0xff8d75b4);
            EXPECT_EQ(row.sortOrder, 0);
            EXPECT_FALSE(row.isFavorite);
        }
    }
}

TEST_F(Labels, RenameRefusesAnotherLabelsName) {
    label(s("a"), s("Alpha"));
    label(s("b"), s("Beta"));
    EXPECT_EQ(failure(m_repo->updateLabel(s("a"), {.name = s(" bETA ")})),
              msg("A label named \"bETA\" already exists"));
    EXPECT_EQ(failure(m_repo->updateLabel(s("a"), {.name = s(" ")})), msg("A label needs a name"));
    // The label's own row must not count as a clash, or changing just the case of a name would be
    // impossible.
    await(m_repo->updateLabel(s("a"), {.name = s("ALPHA")}));
    EXPECT_EQ(text(s("SELECT name FROM labels WHERE id = 'a'")), s("ALPHA"));
    await(m_repo->updateLabel(s("b"), {.isFavorite = true}));
    EXPECT_EQ(text(s("SELECT name FROM labels WHERE id = 'b'")), s("Beta"));
    EXPECT_EQ(count(s("SELECT is_favorite FROM labels WHERE id = 'b'")), 1);
}

TEST_F(Labels, MergeAndDeleteMoveEveryLink) {
    label(s("src"), s("Source"));
    label(s("dst"), s("Target"));
    insert({.id = s("both")});
    insert({.id = s("only")});
    // A trashed task keeps its label links, so merging has to carry them too; otherwise restoring
    // the task would lose the label.
    insert({.id = s("binned"), .deletedAt = 5});
    link(s("both"), s("src"));
    link(s("both"), s("dst"));
    link(s("only"), s("src"));
    link(s("binned"), s("src"));

    // Merging a label into itself must change nothing; the ordinary steps would end by deleting
    // the label they had just merged into.
    await(m_repo->mergeLabels(s("dst"), s("dst")));
    EXPECT_EQ(links(s("label_id = 'dst'")), 1);
    // The target gains "only" and "binned" and keeps "both", which makes 3. The task that had both
    // labels must end with one link, not a duplicate.
    await(m_repo->mergeLabels(s("src"), s("dst")));
    EXPECT_EQ(links(s("label_id = 'dst'")), 3);
    EXPECT_EQ(links(s("task_id = 'both'")), 1);
    EXPECT_EQ(links(s("label_id = 'src'")), 0);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM labels WHERE id = 'src'")), 0);
    EXPECT_EQ(text(s("SELECT name FROM labels WHERE id = 'dst'")), s("Target"));

    await(m_repo->deleteLabel(s("dst")));
    EXPECT_EQ(links(s("1")), 0);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM labels")), 0);
}

TEST_F(Labels, Streams) {
    label(s("z"), s("zeta"));
    label(s("a"), s("alpha"));
    insert({.id = s("t"), .completedAt = 4});
    Recorder labels(m_repo->watchLabels());
    Recorder linkRows(m_repo->watchLabelLinks());
    const auto first = labels.next();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].name, s("alpha"));
    EXPECT_TRUE(linkRows.next().isEmpty());
    // The labels of a task are replaced through the task edit, and the link stream has to notice
    // that write. The task is completed, which does not hide its link.
    await(m_repo->updateTask(s("t"), {.labelIds = QList<QString>{s("a")}}));
    const auto now = linkRows.latest();
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].taskId, s("t"));
    await(m_repo->createLabel(s("beta")));
    EXPECT_EQ(labels.latest().size(), 3);
}

class Filters : public RepoTest {};

TEST_F(Filters, EachQueryMustCompile) {
    exec(s("INSERT INTO projects (created_at, updated_at, deleted_at, id, name, color) "
           "VALUES (1, 1, 5, 'old', 'Attic', 1)"));
    // Taken after the trashed project is inserted, so that "#Attic" is resolved against the same
    // projects the repository sees.
    const FilterEnv env = await(m_repo->filterEnv());
    struct Row {
        const char* name;
        QString title;
        QString query;
        std::optional<QString> message;
    } rows[] = {
        {"compiles", s(" Work "), s(" today | overdue "), std::nullopt},
        {"the name is tested first", s(" "), s("(("), msg("A filter needs a name")},
        {"broken query", s("Q"), s("(("), filterMessage(s("(("), env)},
        {"trashed project is unknown", s("Q"), s("#Attic"), filterMessage(s("#Attic"), env)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Guards the texts made by filterMessage: had such a query parsed, the row would expect a
        // refusal without a text. The accepted row holds nullopt and passes.
        ASSERT_TRUE(r.message != s("")) << "the query should fail to compile";
        const qint64 before = count(s("SELECT COUNT(*) FROM filters"));
        EXPECT_EQ(failure(m_repo->createFilter(1, r.title, r.query)), r.message);
        EXPECT_EQ(count(s("SELECT COUNT(*) FROM filters")), before + (r.message ? 0 : 1));
    }
    EXPECT_EQ(text(s("SELECT name || '/' || query FROM filters")), s("Work/today | overdue"));
    EXPECT_TRUE(env.projects.size() == 1 && env.projects[0].id == s("inbox"));
}

TEST_F(Filters, OrderEditsAndTrash) {
    const QString f0 = await(m_repo->createFilter(1, s("One"), s("today")));
    EXPECT_EQ(count(s("SELECT sort_order FROM filters WHERE id = ?"), {f0}), 0);
    await(m_repo->deleteFilter(f0));
    const QString f1 = await(m_repo->createFilter(2, s("Two"), s("p1")));
    // The trashed filter still holds position 0, so the next one gets 0 + 1 = 1 and the two do not
    // collide after a restore.
    EXPECT_EQ(count(s("SELECT sort_order FROM filters WHERE id = ?"), {f1}), 1);

    Recorder live(m_repo->watchFilters());
    ASSERT_EQ(live.next().size(), 1);
    await(m_repo->restoreFilter(f0));
    EXPECT_EQ(live.latest().size(), 2);

    const ViewOptions board = ViewOptions{}.copyWith({.layout = ViewLayout::board});
    await(m_repo->updateFilter(f1, {.viewOptions = board}));
    // An edit that names one field must leave the others alone: the view options set just before
    // have to survive.
    await(m_repo->updateFilter(f1, {.isFavorite = true}));
    EXPECT_EQ(text(s("SELECT name || '/' || query || '/' || view_options FROM filters WHERE id = ?"), {f1}),
              s("Two/p1/") + board.encode());
    // Both fields are bad here; the name is reported because it is tested before the query is
    // compiled.
    EXPECT_EQ(failure(m_repo->updateFilter(f1, {.name = s(" "), .query = s("((")})),
              msg("A filter needs a name"));
    EXPECT_NE(failure(m_repo->updateFilter(f1, {.query = s("((")})), std::nullopt);
    await(m_repo->updateFilter(f1, {.name = s(" Renamed "), .query = s(" p2 "), .color = 9}));
    EXPECT_EQ(text(s("SELECT name || '/' || query || '/' || color FROM filters WHERE id = ?"), {f1}),
              s("Renamed/p2/9"));
}
