/*
 * Describes the import, templates and activity shots as a name, a function that opens the page and
 * a check that tells whether it is ready to be drawn. The opening functions first prepare the data
 * their page shows and wait for those writes, then push the page. The checks return false while
 * the page is another one or its content has not arrived.
 */
#include "import_shots.h"

#include "event_wait.h"

#include "data/database.h"
#include "data/repository/repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/widgets.h"
#include "ui/settings/activity_list.h"
#include "ui/settings/activity_screen.h"
#include "ui/settings/import_screen.h"
#include "ui/settings/templates_screen.h"
#include "ui/shell/home_shell.h"
#include "ui/shell/kelvarin_app.h"
#include "ui/state/app_scope.h"

namespace kelvarin::shots {

namespace {

// The log's times come from the real clock; they are laid out again, 47 minutes apart back
// from the demo's moment, so that the pictures are the same in every run.
void pinActivityTimes(Repo& repo) {
    // The newest row has no later rowid and gets the demo moment, 10:30; a row with two newer ones
    // gets 2 * 2820000 ms less, which is 8:56. Only at_ms changes, so the counts hold during the
    // update.
    const qint64 now = demoNow().toMSecsSinceEpoch();
    await(repo.db.run([now](Connection& c) {
        c.execute(QStringLiteral("UPDATE activity SET at_ms = ? - 2820000 * (SELECT count(*) FROM activity a "
                                 "WHERE a.rowid > activity.rowid)"),
                  now);
    }));
    repo.db.announce({QStringLiteral("activity")});
}

} // namespace

Shot importShot(const QString& name, ImportShot which) {
    switch (which) {
    case ImportShot::import:
        return {name, [](const Stage& s) { s.push(Destinations::of(&s.app).importTasks); },
                [](const Stage& s) {
                    auto* page = qobject_cast<ImportScreen*>(s.page());
                    return page && page->targetField()->items().size() > 2;
                }};
    case ImportShot::templates:
        return {name,
                [](const Stage& s) {
                    Repo& repo = AppScope::repoOf(&s.app);
                    // Both saves finish before the page opens, and the check below wants exactly
                    // these two.
                    await(repo.saveTemplate(QStringLiteral("Home chores"), s.ids.home));
                    await(repo.saveTemplate(QStringLiteral("Weekly review"), s.ids.work));
                    s.push([](QWidget* parent) { return new TemplatesScreen(parent); });
                },
                [](const Stage& s) {
                    auto* page = qobject_cast<TemplatesScreen*>(s.page());
                    return page && page->shownTemplates() && page->shownTemplates()->size() == 2;
                }};
    case ImportShot::activity:
        return {name,
                [](const Stage& s) {
                    pinActivityTimes(AppScope::repoOf(&s.app));
                    s.push(Destinations::of(&s.app).activity);
                },
                [](const Stage& s) {
                    auto* page = qobject_cast<ActivityScreen*>(s.page());
                    return page && page->entries() && page->pendingChecks() == 0;
                }};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace kelvarin::shots
