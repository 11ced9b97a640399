// `ActivityScreen`: the activity log, newest first under day headings, filtered by kind of
// change and by project, 200 entries at a time ("Show older" adds 200), each entry with
// "Undo" while it can still be reversed. Whether an entry can be undone is asked when its
// row is made and kept while the entry is unchanged; after an undo from this page the rows
// of the same task or project are asked again.
#pragma once

#include "data/tables/meta_tables.h"
#include "ui/kit/live.h"
#include "ui/settings/service_page.h"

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
    // Undo checks asked so far, and those not answered yet.
    [[nodiscard]] int undoChecks() const { return m_checks; }
    [[nodiscard]] int pendingChecks() const { return m_pending; }

private:
    struct Undo {
        ActivityEntry entry;
        int ticket = 0; // the check whose answer counts
    };
    void requery();
    void render();
    void renderProjects();
    void ask(const ActivityEntry& entry);
    void undo(const QString& entryId);
    void recheck(const QString& entityId);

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
    QHash<QString, Undo> m_undo; // by entry id
    int m_tickets = 0;
    int m_checks = 0;
    int m_pending = 0;
};

} // namespace kelvarin
