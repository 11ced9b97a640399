#include "ui/kit/text_limit.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <limits>

namespace kelvarin {

namespace {

// Valid while the text is within the limit or no longer than the last text the field took;
// the field undoes a refused edit itself, keeping its undo history.
class GrowthLimit : public QValidator {
public:
    GrowthLimit(qsizetype units, QLineEdit* field)
        : QValidator(field)
        , m_units(units)
        , m_taken(field->text().size()) {
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { m_taken = text.size(); });
    }

    State validate(QString& input, int&) const override {
        return input.size() <= std::max(m_units, m_taken) ? Acceptable : Invalid;
    }

private:
    qsizetype m_units;
    qsizetype m_taken;
};

} // namespace

void limitGrowth(QLineEdit* field, qsizetype units) {
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setValidator(new GrowthLimit(units, field));
}

} // namespace kelvarin
