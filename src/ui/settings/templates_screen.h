// `TemplatesScreen`: the saved project templates, each a row with its name and task count;
// a tap asks for a project name and makes the project from the template, the bin deletes
// the template after asking. The list is read again on every Catalog change (a settings
// write saves templates) and after a deletion; rows that still stand for the same template
// are kept and updated.
#pragma once

#include "data/repository/repo.h"
#include "ui/settings/service_page.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvarin {

class SettingsRow;

class TemplatesScreen : public ServicePage {
    Q_OBJECT
public:
    explicit TemplatesScreen(QWidget* parent);

    // What the page shows; none while the first read is pending.
    [[nodiscard]] const std::optional<QList<ProjectTemplate>>& shownTemplates() const { return m_shown; }
    // The row of a template id, or nullptr.
    [[nodiscard]] SettingsRow* rowOf(const QString& templateId) const;
    // How often a template text was read to count its tasks.
    [[nodiscard]] int countReads() const { return m_countReads; }

private:
    void reload();
    void render(const QList<ProjectTemplate>& templates);
    void use(const QString& templateId);
    void remove(const QString& templateId);
    // "N tasks", or none when the text cannot be read; once per distinct text.
    std::optional<int> taskCount(const QString& csv);

    QScrollArea* m_area = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QHash<QString, SettingsRow*> m_rows;
    QHash<QString, std::optional<int>> m_counts; // by CSV text
    std::optional<QList<ProjectTemplate>> m_shown;
    int m_generation = 0;
    int m_countReads = 0;
};

} // namespace kelvarin
