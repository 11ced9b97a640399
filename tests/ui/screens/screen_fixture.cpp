#include "screen_fixture.h"

#include "ui/kit/overlay_host.h"

#include <QPushButton>

namespace kelvarin::test {

ScreenTest::ScreenTest() {
    m_db = std::make_unique<AppDatabase>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
    m_repo = std::make_unique<Repo>(*m_db);
    m_catalog = std::make_unique<Catalog>(*m_repo);
    m_window = std::make_unique<KitWindow>();
    Destinations d;
    // Returns a finished future, so a caller that waits for the dialog goes on at once.
    d.showQuickAdd = [this](QWidget*, const QuickAddDefaults& defaults) {
        m_quickAdds.append(defaults);
        return QtFuture::makeReadyFuture();
    };
    // The pages these screens open, each by the title its test reads.
    d.search = [](QWidget* parent) { return titledPage(parent, QStringLiteral("Search")); };
    d.progress = [](QWidget* parent) { return titledPage(parent, QStringLiteral("Productivity")); };
    d.taskDetail = [](QWidget* parent, const QString& id) {
        return titledPage(parent, QStringLiteral("Task ") + id);
    };
    d.filterEditor = [](QWidget* parent, const std::optional<QString>&, const QString&) {
        return titledPage(parent, QStringLiteral("Filter editor"));
    };
    m_scope = new AppScope(m_window.get(), *m_catalog, *m_repo, d);
    // A timeout here records a failure but does not stop the test body from running.
    EXPECT_TRUE(waitUntil([&] { return m_catalog->inbox().has_value(); }));
}

ScreenTest::~ScreenTest() {
    // The window goes first because its scope was given references to the catalog and the
    // repository.
    m_window.reset();
    settle(0);
    m_catalog.reset();
    m_repo.reset();
    m_db.reset();
}

QString ScreenTest::addTask(const QString& title, const NewTask& args) {
    return awaitUi(m_repo->addTask(title, args));
}

Task ScreenTest::task(const QString& id) {
    std::optional<Task> t = awaitUi(m_repo->getTask(id));
    if (!t)
        throw std::runtime_error("no such task");
    // Throws above because a gtest ASSERT cannot be used in a function that returns a value.
    return *t;
}

void ScreenTest::exec(const QString& sql, const QList<SqlValue>& args) {
    awaitUi(m_db->run([sql, args](Connection& c) {
        auto q = c.prepare(sql, Announce::No);
        q.bindList(args);
        q.execute();
    }));
}

void ScreenTest::share(const QString& projectId, const QString& role) {
    exec(
        QStringLiteral("INSERT OR REPLACE INTO shared_projects (project_id, owner_id, my_role, members_json) "
                       "VALUES (?, 'owner-1', ?, '[]')"),
        {projectId, role});
}

QString ScreenTest::bar() const {
    return m_window->host().barText();
}

bool ScreenTest::barShows(const QString& text) {
    return waitUntil([&] { return bar() == text; });
}

void ScreenTest::undo() {
    QPushButton* action = m_window->host().barAction();
    // ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(action, nullptr);
    action->click();
    settle(100);
}

} // namespace kelvarin::test
