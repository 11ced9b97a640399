// `Catalog`: the app-wide state of the interface. It mirrors the repository streams many
// views need at once (projects, sections, labels, label links, sub-task counts, saved
// filters, shared projects, today's completion count) and 13 settings parsed into typed
// values, holds the services, and answers lookups over these. It emits `changed()` after
// every delivery it applies, also when the value is unchanged (a settings write makes
// every settings subscription deliver); views follow it through `followCatalog`, which
// coalesces that burst into one rebuild.
//
// The count of today's completions follows the calendar day: its subscription re-opens
// when the local date changes, and the first count after (re)opening never celebrates.
#pragma once

#include "core/filter.h"
#include "core/progress.h"
#include "core/time_grid.h"
#include "core/view_options.h"
#include "data/repository/repo.h"
#include "data/repository/settings.h"
#include "ui/state/session_memory.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kelvarin {

class NotificationService;
class SyncService;
class AppLock;
class AutoBackup;
class AttachmentStore;
class Rebuilder;

using settings::ThemeMode;

// The parsers of the settings subscriptions (none = the key has no row).
namespace catalog_parse {
[[nodiscard]] ThemeMode themeMode(const std::optional<QString>& text);
[[nodiscard]] int dailyGoal(const std::optional<QString>& text);
[[nodiscard]] int weeklyGoal(const std::optional<QString>& text);
[[nodiscard]] QSet<int> daysOff(const std::optional<QString>& text);
[[nodiscard]] bool flagOn(const std::optional<QString>& text); // true unless exactly "false"
[[nodiscard]] int weekStart(const std::optional<QString>& text);
[[nodiscard]] CalendarMode calendarMode(const std::optional<QString>& text);
[[nodiscard]] std::optional<int> autoReminder(const std::optional<QString>& text);
[[nodiscard]] std::optional<int> digestTime(const std::optional<QString>& text);
} // namespace catalog_parse

class Catalog : public QObject {
    Q_OBJECT
public:
    // Opens the 21 subscriptions in their fixed order.
    explicit Catalog(Repo& repo, QObject* parent = nullptr);
    ~Catalog() override;

    [[nodiscard]] Repo& repo() const { return m_repo; }

    // Services, set by start-up after construction; nullptr in a build without them.
    NotificationService* notifications = nullptr;
    SyncService* sync = nullptr;
    AppLock* lock = nullptr;
    AutoBackup* autoBackup = nullptr;
    AttachmentStore* attachments = nullptr;
    // The run's memory, set by start-up so that it outlives this Catalog; nullptr: the
    // Catalog's own.
    SessionMemory* memory = nullptr;
    [[nodiscard]] SessionMemory& session() { return memory ? *memory : m_ownMemory; }

    // The intent router writes "today"; the home shell consumes it (resets it to none).
    [[nodiscard]] const std::optional<QString>& navRequest() const { return m_navRequest; }
    void setNavRequest(const std::optional<QString>& request);

    [[nodiscard]] const QList<Project>& projects() const { return m_projects; }
    [[nodiscard]] const QList<Section>& sections() const { return m_sections; }
    [[nodiscard]] const QList<Label>& labels() const { return m_labels; }
    [[nodiscard]] const QList<TaskLabel>& taskLabels() const { return m_taskLabels; }
    [[nodiscard]] const QHash<QString, SubtaskCount>& subtaskCounts() const { return m_subtaskCounts; }
    [[nodiscard]] const QList<Filter>& filters() const { return m_filters; }
    [[nodiscard]] const QList<SharedProject>& sharedProjects() const { return m_sharedProjects; }
    [[nodiscard]] ThemeMode themeMode() const { return m_themeMode; }
    [[nodiscard]] int dailyGoal() const { return m_dailyGoal; }
    [[nodiscard]] int weeklyGoal() const { return m_weeklyGoal; }
    [[nodiscard]] const QSet<int>& daysOff() const { return m_daysOff; }
    [[nodiscard]] const QList<VacationRange>& vacations() const { return m_vacations; }
    [[nodiscard]] bool karmaEnabled() const { return m_karmaEnabled; }
    [[nodiscard]] bool celebrate() const { return m_celebrate; }
    [[nodiscard]] const std::optional<QString>& myUserId() const { return m_myUserId; }
    [[nodiscard]] int celebrations() const { return m_celebrations; }
    [[nodiscard]] std::optional<int> doneToday() const { return m_doneToday; }
    [[nodiscard]] const std::optional<QString>& lastCelebrated() const { return m_lastCelebrated; }
    [[nodiscard]] bool use24h() const { return m_use24h; }
    [[nodiscard]] int weekStart() const { return m_weekStart; }
    [[nodiscard]] CalendarMode calendarMode() const { return m_calendarMode; }
    [[nodiscard]] std::optional<int> autoReminder() const { return m_autoReminder; }
    [[nodiscard]] std::optional<int> digestTime() const { return m_digestTime; }
    [[nodiscard]] bool disposed() const { return m_disposed; }
    // Moves on whenever a delivery changed what the Catalog holds (not on the many deliveries
    // that bring the same values again), so a view whose other inputs are unchanged can skip
    // its rebuild.
    [[nodiscard]] quint64 revision() const { return m_revision; }

    // Writes the setting; the field follows when its subscription delivers.
    QFuture<void> setCalendarMode(CalendarMode mode);
    // Cancels the subscriptions; nothing changes or notifies afterwards.
    void dispose();
    // Re-opens today's completion count once the local date has moved on (a timer calls it
    // twice a minute).
    void checkDay();

    // Lookups; each scans the mirrored lists afresh.
    [[nodiscard]] std::optional<Project> project(const QString& id) const;
    // The Inbox, else the first project; none before projects were delivered.
    [[nodiscard]] std::optional<Project> inbox() const;
    [[nodiscard]] QList<Project> childrenOf(const std::optional<QString>& parentId) const;
    // Depth-first (project, depth) from the top level; the Inbox and orphans left out.
    [[nodiscard]] QList<QPair<Project, int>> projectTree() const;
    [[nodiscard]] std::optional<Section> section(const std::optional<QString>& id) const;
    [[nodiscard]] QList<Section> sectionsOf(const QString& projectId) const;
    [[nodiscard]] std::optional<Label> label(const QString& id) const;
    [[nodiscard]] QList<Label> labelsFor(const QString& taskId) const;
    [[nodiscard]] std::optional<Filter> filter(const QString& id) const;
    [[nodiscard]] std::optional<SharedProject> sharedOf(const QString& projectId) const;
    [[nodiscard]] bool isShared(const QString& projectId) const;
    [[nodiscard]] std::optional<ShareRole> roleOf(const QString& projectId) const;
    [[nodiscard]] bool canEdit(const QString& projectId) const;
    [[nodiscard]] QMap<QString, QString> memberNames() const;
    [[nodiscard]] QString displayName(const std::optional<QString>& userId) const;
    [[nodiscard]] FilterEnv filterEnv() const;
    [[nodiscard]] FilterTask filterTask(const Task& task) const;
    // The filter's view of a task whose lower-cased label names are given.
    [[nodiscard]] static FilterTask filterTaskOf(const Task& task, QStringList lowerLabels);
    // The same view read in place, for matching many rows: the labels are looked up only when
    // `filter` reads them. Valid while the row lives and the labels and links stay as they are.
    [[nodiscard]] FilterFields filterFields(const Task& task, const CompiledFilter& filter) const;
    // The same with the task's compact facts, made against the projects `filter` was compiled with.
    [[nodiscard]] FilterFields filterFields(const Task& task, const CompiledFilter& filter,
                                            const FilterFacts& facts) const;
    // `task` read in place with the given lower-cased label names.
    [[nodiscard]] static FilterFields filterFieldsOf(const Task& task, const QStringList& lowerLabels);
    // The compact facts of each task for matching them all (see FilterFacts), against the
    // projects of filterEnv() now, whose projectsStamp `stamp` receives.
    [[nodiscard]] std::vector<FilterFacts> filterFactsOf(const TaskList& tasks, quint64* stamp) const;
    [[nodiscard]] FilterFacts filterFactsOf(const Task& task) const;
    // projectsStamp of filterEnv()'s projects now.
    [[nodiscard]] quint64 filterProjectsStamp() const;
    [[nodiscard]] Goals goals() const;
    [[nodiscard]] bool onVacation() const;

    // ---- Grouping facts and lookups of the task views (their own file, catalog_facts.cpp).
    // What grouping and sorting read of a task; its label ids in link order.
    [[nodiscard]] TaskFacts facts(const Task& task) const;
    // The same read in place (valid while the row lives and the links stay as they are); the
    // label ids are looked up only `withLabels`, else they read as none.
    [[nodiscard]] TaskFactsRef factsRef(const Task& task, bool withLabels) const;
    // The Inbox as ("inbox", "Inbox"), then the project tree; sections of the Inbox first,
    // then of each project in that order, archived ones left out; every label.
    [[nodiscard]] GroupLookups lookups() const;
    // The project's stored options; the defaults for an unknown project.
    [[nodiscard]] ViewOptions projectViewOptions(const QString& projectId) const;

private:
    // Rebuilt at each delivery of labels or links, so that a task's labels cost a lookup
    // instead of a pass over every link (filters and searches ask for each task).
    void indexLabels();
    void indexLabelLinks();
    QHash<QString, qsizetype> m_labelAt;          // label id -> position in m_labels
    QHash<QString, QStringList> m_labelIdsByTask; // task id -> label ids in link order
    // Task id -> lower-cased label names in link order, for the filter's views of the rows.
    void indexLowerLabels();
    QHash<QString, QStringList> m_lowerLabelsByTask;

public:
    // ---- end of grouping facts and lookups

Q_SIGNALS:
    void changed();
    void navRequestChanged();

private:
    template <class T, class Apply> void follow(Stream<T> stream, Apply apply);
    void followSetting(QLatin1StringView key, std::function<bool(const std::optional<QString>&)> apply);
    // `assign` tells whether the value changed.
    void set(const std::function<bool()>& assign);
    Subscription listenDoneToday();
    void doneTodayChanged(int count);

    Repo& m_repo;
    // The 21 subscriptions in opening order; today's count sits at kDoneTodaySlot.
    std::vector<Subscription> m_subs;
    QDate m_doneTodayDay;
    QTimer m_dayCheck;
    bool m_disposed = false;
    quint64 m_revision = 0;
    std::optional<QString> m_navRequest;
    SessionMemory m_ownMemory;

    QList<Project> m_projects;
    QList<Section> m_sections;
    QList<Label> m_labels;
    QList<TaskLabel> m_taskLabels;
    QHash<QString, SubtaskCount> m_subtaskCounts;
    QList<Filter> m_filters;
    QList<SharedProject> m_sharedProjects;
    ThemeMode m_themeMode = ThemeMode::system;
    int m_dailyGoal = 5;
    int m_weeklyGoal = 30;
    QSet<int> m_daysOff;
    QList<VacationRange> m_vacations;
    bool m_karmaEnabled = true;
    bool m_celebrate = true;
    std::optional<QString> m_myUserId;
    int m_celebrations = 0;
    std::optional<int> m_doneToday;
    std::optional<QString> m_lastCelebrated;
    bool m_use24h = true;
    int m_weekStart = 1;
    CalendarMode m_calendarMode = CalendarMode::threeDays;
    std::optional<int> m_autoReminder = 30;
    std::optional<int> m_digestTime;
};

// The stored ARGB colour of the project; 0xFF6A6A6A when it is not in the Catalog.
namespace CatalogColors {
[[nodiscard]] quint32 colorOf(const Catalog& catalog, const QString& projectId);
}

// Rebuilds `widget` (one rebuild per frame, keeping scroll and focus) whenever the
// Catalog of its scope changes. The returned object lives as long as the widget.
Rebuilder* followCatalog(QWidget* widget, std::function<void()> rebuild);

} // namespace kelvarin
