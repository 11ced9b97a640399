// `ImportScreen`: brings tasks in from a file (a Todoist CSV or a ZIP of them, a text or
// Markdown list, an iCalendar file), into a new project per file or, for the first file,
// into a chosen project; it also leads to the saved templates. A run reads, parses and writes
// off the interface thread, in pieces that each commit (see runImport), and shows how far it
// is; Cancel, or closing the page, stops it between pieces, and what was committed stays.
//
// `exportProjectToFile`: the project menu's save-as-CSV.
#pragma once

#include "ui/settings/service_page.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace kelvarin {

struct ImportProgress;
class DropDownField;
class SegmentedChoice;

class ImportScreen : public ServicePage {
    Q_OBJECT
public:
    enum class Source { todoist, text, ics };

    explicit ImportScreen(QWidget* parent);
    ~ImportScreen() override;

    [[nodiscard]] Source source() const { return m_source; }
    [[nodiscard]] const std::optional<QString>& target() const { return m_target; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QPushButton* chooseButton() const { return m_choose; }
    // Shown while a run reads and writes.
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QLabel* progressText() const { return m_progressText; }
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
    void setRunning(std::shared_ptr<ImportProgress> progress);
    void showProgress();
    void cancel();

    Source m_source = Source::todoist;
    std::optional<QString> m_target;
    bool m_busy = false;
    SegmentedChoice* m_sources = nullptr;
    QLabel* m_description = nullptr;
    DropDownField* m_targetField = nullptr;
    QList<std::optional<QString>> m_targetIds; // beside the field's entries
    QPushButton* m_choose = nullptr;
    QLabel* m_progressText = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_tick = nullptr;
    std::shared_ptr<ImportProgress> m_progress; // of the run that reads and writes
};

// Writes the project as Todoist CSV to a file the user chooses. A failure to make the CSV
// fails the returned future; a failed save shows a message.
QFuture<void> exportProjectToFile(QWidget* context, const QString& projectId);

} // namespace kelvarin
