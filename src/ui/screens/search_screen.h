// `SearchScreen`: finds tasks as the user types. With an empty query it offers the recent
// searches (setting "recentSearches", loaded after the first frame) and a hint; otherwise
// the watched tasks (open ones, or all with "Include completed tasks") are matched by
// `SearchIndex`, which each delivery of the tasks updates. The comment search runs once per
// change of the query; only the newest search's result is taken, and the previous one stays
// in use until it arrives; its answer joins the matches without matching the text again.
#pragma once

#include "data/tables/task_tables.h"
#include "ui/screens/search_logic.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace kelvarin {

class IconButton;
class EntryList;
template <class T> class Live;

class SearchScreen : public QWidget {
    Q_OBJECT
public:
    explicit SearchScreen(QWidget* parent);

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] EntryList* results() const { return m_results; }
    [[nodiscard]] const QStringList& recent() const { return m_recent; }
    [[nodiscard]] const QString& query() const { return m_query; }
    [[nodiscard]] bool includeCompleted() const { return m_includeCompleted; }
    // The comment matches in use now.
    [[nodiscard]] const QSet<QString>& commentMatches() const { return m_commentMatches; }
    // The tasks the search runs over, as delivered last.
    [[nodiscard]] int indexedTasks() const { return m_index.size(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void loadRecent();
    void setQuery(const QString& text);
    void remember(const QString& text);
    void setIncludeCompleted(bool on);
    void showRecent();
    void recompute();

    QLineEdit* m_field;
    IconButton* m_completed;
    QStackedWidget* m_pages;
    QWidget* m_recentPage;
    QVBoxLayout* m_recentLayout;
    EntryList* m_results;
    QPointer<QLabel> m_filterLine; // kept across rebuilds
    Live<TaskList>* m_live = nullptr;

    QString m_query;
    bool m_includeCompleted = false;
    QStringList m_recent;
    QSet<QString> m_commentMatches;
    quint64 m_generation = 0;
    SearchIndex m_index;
    bool m_indexDirty = true;
    // What the index changed since the query was last matched: rows replaced in place, or
    // rows added, removed or moved (or the index built anew).
    QList<qsizetype> m_replaced;
    bool m_rowsMoved = false;
    // What the query matched in the index as it is, until either changes; a write matches
    // again only the rows it replaced. A filter's verdicts also hold only while the Catalog's
    // revision and the minute are those it was matched with.
    struct Matched {
        SearchMatches matches;
        QString query;
        quint64 catalog = 0;
        qint64 minute = 0;
    };
    std::optional<Matched> m_matched;
    // The match before it, kept while the index, the Catalog and the minute stay as they were:
    // a letter typed and erased again brings it back without matching every task again.
    std::optional<Matched> m_earlier;
    // What the result list shows: the positions in the index's tasks, as they were then.
    struct Shown {
        bool filterMode = false;
        QList<qsizetype> positions;
        TaskList tasks;
    };
    std::optional<Shown> m_shown;
};

} // namespace kelvarin
