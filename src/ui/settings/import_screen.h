// `ImportScreen`: brings tasks in from a file (a Todoist CSV or a ZIP of them, a text or
// Markdown list, an iCalendar file), into a new project per file or, for the first file,
// into a chosen project; it also leads to the saved templates. Reading and parsing run off
// the interface thread; each file is imported by its own repository call, so files
// imported before a later failure stay.
//
// `exportProjectToFile`: the project menu's save-as-CSV.
#pragma once

#include "ui/settings/service_page.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace kelvarin {

class DropDownField;
class SegmentedChoice;

class ImportScreen : public ServicePage {
    Q_OBJECT
public:
    enum class Source { todoist, text, ics };

    explicit ImportScreen(QWidget* parent);

    [[nodiscard]] Source source() const { return m_source; }
    [[nodiscard]] const std::optional<QString>& target() const { return m_target; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QPushButton* chooseButton() const { return m_choose; }
    [[nodiscard]] DropDownField* targetField() const { return m_targetField; }
    [[nodiscard]] SegmentedChoice* sourceChoice() const { return m_sources; }

    // Starts an import run, as the choose button does; it ends once its dialog is closed.
    QFuture<void> pick();

    // The description of a source, word for word.
    [[nodiscard]] static QString description(Source source);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void setBusy(bool busy);

    Source m_source = Source::todoist;
    std::optional<QString> m_target;
    bool m_busy = false;
    SegmentedChoice* m_sources = nullptr;
    QLabel* m_description = nullptr;
    DropDownField* m_targetField = nullptr;
    QList<std::optional<QString>> m_targetIds; // beside the field's entries
    QPushButton* m_choose = nullptr;
};

// Writes the project as Todoist CSV to a file the user chooses. A failure to make the CSV
// fails the returned future; a failed save shows a message.
QFuture<void> exportProjectToFile(QWidget* context, const QString& projectId);

} // namespace kelvarin
