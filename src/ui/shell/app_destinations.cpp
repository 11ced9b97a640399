/*
 * Fills the table through which the shell and the pages open other pages and overlays, so that a
 * caller needs the table but not the class behind an entry. Each entry is a small function that
 * builds its page or overlay only when called; filling the table creates none of them. Page
 * entries take the parent of the new widget, overlay entries a context widget to open from.
 */
#include "ui/shell/app_destinations.h"

#include "ui/calendar/collection_calendar.h"
#include "ui/editing/filter_editor.h"
#include "ui/editing/project_dialogs.h"
#include "ui/editing/quick_add_sheet.h"
#include "ui/editing/task_detail.h"
#include "ui/screens/calendar_screen.h"
#include "ui/screens/place_screens.h"
#include "ui/screens/search_screen.h"
#include "ui/screens/today_screen.h"
#include "ui/screens/upcoming_screen.h"
#include "ui/settings/activity_screen.h"
#include "ui/settings/celebration_host.h"
#include "ui/settings/help_screen.h"
#include "ui/settings/import_screen.h"
#include "ui/settings/integrations_screen.h"
#include "ui/settings/lock_screen.h"
#include "ui/settings/progress_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/share_screen.h"
#include "ui/settings/sync_screen.h"

namespace kelvarin {

// One line per destination, to keep merges small.
Destinations appDestinations() {
    Destinations d;
    // Called before the table is handed out, so it has run by the time a page is built from it.
    installCollectionCalendar();
    // The result goes back to the caller rather than being dropped: AppKeys passes it on to
    // quiet().
    d.showQuickAdd = [](QWidget* context, const QuickAddDefaults& defaults) {
        return showQuickAdd(context, defaults);
    };
    // The page is created under the given parent, and Qt deletes it with that parent. An entry may
    // also be left empty in a table: HomeShell then shows a blank tab, so callers test an entry
    // before calling it.
    d.today = [](QWidget* parent) { return new TodayScreen(parent); };
    d.upcoming = [](QWidget* parent) { return new UpcomingScreen(parent); };
    d.search = [](QWidget* parent) { return new SearchScreen(parent); };
    d.calendar = [](QWidget* parent) { return new CalendarScreen(parent); };
    // isInboxTab is true where HomeShell builds its Inbox tab, with the id "inbox"; opening the
    // project just made from a template passes false.
    d.project = [](QWidget* parent, const QString& id, bool isInboxTab) {
        return makeProjectScreen(parent, id, isInboxTab);
    };
    d.filter = [](QWidget* parent, const QString& id) { return makeFilterScreen(parent, id); };
    d.label = [](QWidget* parent, const QString& id) { return makeLabelScreen(parent, id); };
    d.completed = [](QWidget* parent) { return makeCompletedScreen(parent); };
    d.trash = [](QWidget* parent) { return makeTrashScreen(parent); };
    d.archivedProjects = [](QWidget* parent) { return makeArchivedProjectsScreen(parent); };
    d.projectNotes = [](QWidget* parent, const QString& id) { return makeProjectNotesScreen(parent, id); };
    d.browse = [](QWidget* parent) { return makeBrowseScreen(parent); };
    d.showProjectEditor = [](QWidget* context, const std::optional<QString>& projectId) {
        return showProjectEditor(context, projectId);
    };
    // The table puts the parent first, while this constructor takes it last, so the lambda swaps
    // them. The filter editor, the share page and the celebration host are turned round in the
    // same way.
    d.taskDetail = [](QWidget* parent, const QString& taskId) { return new TaskDetailPage(taskId, parent); };
    d.projectMenu = [](QWidget* context, const QString& id, const QString& key) {
        return projectMenu(context, id, key);
    };
    d.sectionMenu = [](QWidget* context, const Section& section, const QString& key) {
        return sectionMenu(context, section, key);
    };
    d.labelMenu = [](QWidget* context, const QString& id, const QString& key) {
        return labelMenu(context, id, key);
    };
    d.filterEditor = [](QWidget* parent, const std::optional<QString>& filterId, const QString& query) {
        return new FilterEditorPage(filterId, query, parent);
    };
    d.settings = [](QWidget* parent) { return new SettingsScreen(parent); };
    d.help = [](QWidget* parent) { return new HelpScreen(parent); };
    // The lock comes as a pointer but the page takes a reference, so the caller must not pass
    // null.
    d.lockScreen = [](QWidget* parent, AppLock* lock) { return new LockScreen(parent, *lock); };
    d.sync = [](QWidget* parent) { return new SyncScreen(parent); };
    d.integrations = [](QWidget* parent) { return new IntegrationsScreen(parent); };
    d.share = [](QWidget* parent, const QString& projectId) { return new ShareScreen(projectId, parent); };
    d.showJoinDialog = [](QWidget* context) { return showJoinDialog(context); };
    d.progress = [](QWidget* parent) { return new ProgressScreen(parent); };
    d.celebration = [](QWidget* parent, Catalog& catalog) { return new CelebrationHost(catalog, parent); };
    d.activity = [](QWidget* parent) { return new ActivityScreen(parent); };
    d.importTasks = [](QWidget* parent) { return new ImportScreen(parent); };
    d.exportProject = [](QWidget* context, const QString& projectId) {
        return exportProjectToFile(context, projectId);
    };
    // The caller owns the table. No entry captures anything, neither d nor another local, so it
    // can be copied or moved freely.
    return d;
}

} // namespace kelvarin
