/*
 * Opens a database in a temporary directory, puts a Repo on it, and builds the Catalog on first
 * use, so a test can store rows and settings before anything is listening.
 */
#include "ui/state/catalog_fixture.h"

namespace kelvarin::test {

CatalogFixture::CatalogFixture() {
    m_db = std::make_unique<AppDatabase>(m_dir.filePath(QStringLiteral("kelvarin.sqlite")));
    m_repo = std::make_unique<Repo>(*m_db);
}

CatalogFixture::~CatalogFixture() {
    // Users go before what they use: the Catalog was built on the Repo, and the Repo on the
    // database.
    m_catalog.reset();
    m_repo.reset();
    m_db.reset();
}

Catalog& CatalogFixture::catalog() {
    if (!m_catalog)
        m_catalog = std::make_unique<Catalog>(*m_repo);
    return *m_catalog;
}

void CatalogFixture::waitForCatalog() {
    Catalog& c = catalog();
    // A failed ASSERT returns from this helper alone, so after a timeout the calling test still
    // runs on.
    ASSERT_TRUE(waitUntil([&] { return c.project(QStringLiteral("inbox")).has_value(); }, 20000));
}

void CatalogFixture::exec(const QString& sql, const QList<SqlValue>& args, const QSet<QString>& tables) {
    await(m_db->run([sql, args](Connection& c) {
        auto q = c.prepare(sql, Announce::No);
        q.bindList(args);
        q.execute();
    }));
    if (!tables.isEmpty())
        m_db->announce(tables);
}

void CatalogFixture::share(const QString& projectId, const QString& role, const QString& membersJson) {
    exec(
        QStringLiteral("INSERT OR REPLACE INTO shared_projects (project_id, owner_id, my_role, members_json) "
                       "VALUES (?, 'owner-1', ?, ?)"),
        {projectId, role, membersJson}, {QStringLiteral("shared_projects")});
}

} // namespace kelvarin::test
