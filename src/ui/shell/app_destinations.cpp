#include "ui/shell/app_destinations.h"

#include "ui/editing/quick_add_sheet.h"
#include "ui/filter_editor.h"
#include "ui/project_dialogs.h"

namespace kelvarin {

// Each screen that exists replaces its stand-in with one line here, to keep merges small.
Destinations appDestinations() {
    Destinations d = Destinations::standIns();
    d.showQuickAdd = [](QWidget* context, const QuickAddDefaults& defaults) {
        return showQuickAdd(context, defaults);
    };
    d.showProjectEditor = [](QWidget* context, const std::optional<QString>& id) {
        return showProjectEditor(context, id);
    };
    d.projectMenu = [](QWidget* context, const QString& id, const QString& key) {
        return projectMenu(context, id, key);
    };
    d.sectionMenu = [](QWidget* context, const Section& section, const QString& key) {
        return sectionMenu(context, section, key);
    };
    d.labelMenu = [](QWidget* context, const QString& id, const QString& key) {
        return labelMenu(context, id, key);
    };
    d.filterEditor = [](QWidget* parent, const std::optional<QString>& id, const QString& query) -> QWidget* {
        return new FilterEditorPage(id, query, parent);
    };
    return d;
}

} // namespace kelvarin
