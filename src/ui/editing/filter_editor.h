// The page on which a saved filter is created or edited: name, query with its error marked
// in place, a live count of the open tasks it matches, colour, and tappable examples.
#pragma once

#include "core/filter.h"
#include "data/tables/task_tables.h"

#include <QList>
#include <QSyntaxHighlighter>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvarin {

template <class T> class Live;
class SwatchGrid;

// Draws the query text, marking the span a compile error points at.
class QueryController : public QSyntaxHighlighter {
    Q_OBJECT
public:
    struct Error {
        int start = 0;
        int end = 0;
    };
    struct Span {
        int start = 0;
        int end = 0;
        bool operator==(const Span&) const = default;
    };

    explicit QueryController(QTextDocument* document);
    void setError(const std::optional<Error>& error);
    [[nodiscard]] const std::optional<Error>& error() const { return m_error; }

    // The marked span of a text of `length` units: the error's start clamped into the text,
    // its end at least one past the start and clamped too; none without an error, for an
    // empty text, or when the error lies at the very end.
    [[nodiscard]] static std::optional<Span> buildTextSpan(int length, const std::optional<Error>& error);

protected:
    void highlightBlock(const QString& text) override;

private:
    std::optional<Error> m_error;
};

// "3 open tasks match right now." and "1 open task matches right now."
[[nodiscard]] QString matchCountText(int count);

// The nine example queries with their descriptions, in the order shown.
[[nodiscard]] const QList<QPair<QString, QString>>& filterExamples();

class FilterEditorPage : public QWidget {
    Q_OBJECT
public:
    FilterEditorPage(const std::optional<QString>& filterId, const QString& initialQuery = {},
                     QWidget* parent = nullptr);
    ~FilterEditorPage() override;

    [[nodiscard]] quint32 chosenColor() const { return m_color; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return m_errorText; }
    [[nodiscard]] bool compiles() const { return m_compiled.has_value(); }

private:
    void load();
    void check();
    void refresh();
    void recount();
    void save();

    std::optional<QString> m_filterId;
    QString m_initialQuery;
    quint32 m_color = 0xFF4180FF;
    bool m_loaded = false;
    bool m_saving = false;
    std::optional<CompiledFilter> m_compiled;
    std::optional<QString> m_errorText;
    std::optional<TaskList> m_open;
    // The open tasks' compact facts, made once for the list and read at every keystroke.
    TaskList m_factsOf;
    std::vector<FilterFacts> m_facts;
    quint64 m_factsStamp = 0;

    QPushButton* m_save = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_query = nullptr;
    QueryController* m_controller = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_count = nullptr;
    SwatchGrid* m_swatches = nullptr;
    Live<TaskList>* m_live = nullptr;
};

} // namespace kelvarin
