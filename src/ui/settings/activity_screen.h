// `ActivityScreen`: the activity log, newest first under day headings, filtered by kind of
// change and by project, 200 entries at a time ("Show older" adds 200), each entry with
// "Undo" while it can still be reversed. The log follows every write that adds rows to it.
// Whether an entry can be undone is asked each time its row is built: on every result and
// rebuild for the rows in view, and for other rows as they scroll into view (a row keeps
// its last answer until the new one arrives, so "Undo" does not flicker).
#pragma once

#include "data/tables/meta_tables.h"
#include "ui/kit/live.h"
#include "ui/settings/service_page.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kelvarin {

class ActivityList;
class Chip;
class DropDownField;

class ActivityScreen : public ServicePage {
    Q_OBJECT
public:
    static constexpr int kPage = 200;

    // The kind chips: key and label, in order.
    struct Kind {
        QString key;
        QString label;
    };
    [[nodiscard]] static const QList<Kind>& kinds();

    explicit ActivityScreen(QWidget* parent);

    [[nodiscard]] const QString& kindKey() const { return m_kind; }
    [[nodiscard]] const std::optional<QString>& projectId() const { return m_project; }
    [[nodiscard]] int limit() const { return m_limit; }
    void setKind(const QString& key);
    void setProject(const std::optional<QString>& projectId);
    // What "Show older" does.
    void showOlder();

    [[nodiscard]] ActivityList* list() const { return m_list; }
    [[nodiscard]] DropDownField* projectField() const { return m_projectField; }
    [[nodiscard]] QList<Chip*> chips() const { return m_chips; }
    // The entries shown (none before the first result).
    [[nodiscard]] const std::optional<QList<ActivityEntry>>& entries() const { return m_live->value(); }
    // Entries asked so far, and the requests not answered yet.
    [[nodiscard]] int undoChecks() const { return m_checks; }
    [[nodiscard]] int pendingChecks() const { return m_pending; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void requery();
    void render();
    void renderProjects();
    // Asks the rows in view (and a screen's worth around them) not yet asked since the last build.
    void askShown();
    void undo(const QString& entryId);

    QString m_kind = QStringLiteral("all");
    std::optional<QString> m_project;
    int m_limit = kPage;
    QList<Chip*> m_chips;
    DropDownField* m_projectField = nullptr;
    QList<std::optional<QString>> m_projectIds;
    QStackedWidget* m_stack = nullptr;
    ActivityList* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPointer<QPushButton> m_older;
    Live<QList<ActivityEntry>>* m_live = nullptr;
    // The entries of the last build, and where each one's row is and its local day.
    struct Placed {
        int row = 0;
        QDate day;
    };
    QList<ActivityEntry> m_built;
    QList<Placed> m_placed;
    bool m_catalogChanged = false;
    QHash<QString, int> m_entryAt; // entry id -> index in the result
    QHash<QString, int> m_askedIn; // entry id -> the build whose check counts
    int m_build = 0;
    int m_checks = 0;
    int m_pending = 0;
};

} // namespace kelvarin
