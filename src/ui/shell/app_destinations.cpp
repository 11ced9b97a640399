#include "ui/shell/app_destinations.h"

#include "ui/editing/quick_add_sheet.h"
#include "ui/editing/task_detail.h"
#include "ui/screens/search_screen.h"
#include "ui/screens/today_screen.h"
#include "ui/screens/upcoming_screen.h"
#include "ui/filter_editor.h"
#include "ui/project_dialogs.h"

namespace kelvarin {

// Each screen that exists replaces its stand-in with one line here, to keep merges small.
Destinations appDestinations() {
    Destinations d = Destinations::standIns();
    d.showQuickAdd = [](QWidget* context, const QuickAddDefaults& defaults) {
        return showQuickAdd(context, defaults);
    };
    d.today = [](QWidget* parent) { return new TodayScreen(parent); };
    d.upcoming = [](QWidget* parent) { return new UpcomingScreen(parent); };
    d.search = [](QWidget* parent) { return new SearchScreen(parent); };
    d.showProjectEditor = [](QWidget* context, const std::optional<QString>& projectId) {
        return showProjectEditor(context, projectId);
    };
    d.taskDetail = [](QWidget* parent, const QString& taskId) { return new TaskDetailPage(taskId, parent); };
    d.filterEditor = [](QWidget* parent, const std::optional<QString>& filterId, const QString& query) {
        return new FilterEditorPage(filterId, query, parent);
    };
    return d;
}

} // namespace kelvarin
