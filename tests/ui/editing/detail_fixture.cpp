/*
 * Puts a window and its app scope over a database, repository, catalog and attachment store in a
 * temporary folder, then takes them down in dependency order. Construction ends once the catalog
 * has an inbox, so a test starts from loaded data. The helpers write through the repository or
 * database and then wait on the catalog, page or message bar, which catch up only while events
 * run.
 */
#include "detail_fixture.h"

#include "data/sql.h"
#include "ui/kit/nav_stack.h"
#include "ui/kit/overlay_host.h"

namespace kelvarin::test {

DetailTest::DetailTest() {
    m_db = std::make_unique<AppDatabase>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
    m_repo = std::make_unique<Repo>(*m_db);
    m_catalog = std::make_unique<Catalog>(*m_repo);
    m_store = std::make_unique<AttachmentStore>(*m_repo, m_dir.filePath(QStringLiteral("attachments")));
    m_catalog->attachments = m_store.get();
    m_window = std::make_unique<KitWindow>();
    Destinations destinations;
    destinations.taskDetail = [](QWidget* parent, const QString& id) {
        return new TaskDetailPage(id, parent);
    };
    new AppScope(m_window.get(), *m_catalog, *m_repo, destinations);
    m_window->stack().push([](QWidget* parent) { return titledPage(parent, QStringLiteral("Below")); });
    EXPECT_TRUE(waitUntil([&] { return m_catalog->inbox().has_value(); }));
}

DetailTest::~DetailTest() {
    // The window goes first because its scope refers to the catalog and repository; settle() runs
    // leftover events while both still exist.
    m_window.reset();
    settle();
    m_catalog->dispose();
    m_catalog.reset();
    m_store.reset();
    m_repo.reset();
    m_db.reset();
}

TaskDetailPage* DetailTest::open(const QString& taskId, bool waitLoaded) {
    auto* page = static_cast<TaskDetailPage*>(
        m_window->stack().push([taskId](QWidget* parent) { return new TaskDetailPage(taskId, parent); }));
    if (waitLoaded) {
        EXPECT_TRUE(waitUntil([&] { return page->loaded(); }));
    }
    settle();
    return page;
}

QString DetailTest::addTask(const QString& title, const NewTask& args) {
    return await(m_repo->addTask(title, args));
}

Task DetailTest::task(const QString& id) {
    // Dereferenced unchecked, so the id must name a stored task; one in the trash still counts.
    return *await(m_repo->getTask(id));
}

QString DetailTest::bar() const {
    return m_window->host().barText();
}

bool DetailTest::barShows(const QString& text) {
    return waitUntil([&] { return bar() == text; });
}

void DetailTest::share(const QString& projectId, const QString& role, const QString& membersJson) {
    await(m_db->run([projectId, role, membersJson](Connection& c) {
        auto q =
            c.prepare(QStringLiteral("INSERT OR REPLACE INTO shared_projects (project_id, owner_id, my_role, "
                                     "members_json) VALUES (?, 'owner-1', ?, ?)"),
                      Announce::No);
        q.bindList({projectId, role, membersJson});
        q.execute();
    }));
    // The insert was prepared with Announce::No, so this call is what tells the catalog to read
    // the table again.
    m_db->announce({QStringLiteral("shared_projects")});
    EXPECT_TRUE(waitUntil([&] { return m_catalog->isShared(projectId); }));
}

} // namespace kelvarin::test
