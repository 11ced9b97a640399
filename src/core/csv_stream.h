// The Todoist CSV reader over a text given in pieces (core/import_reader.h feeds it).
#pragma once

#include "core/csv_io.h"

#include <QString>
#include <QStringView>

namespace kelvarin {

namespace detail {

// parseTodoistCsv over a text given in pieces: each row is read as it ends, and of a row only
// the cells the import reads are kept, so that neither millions of rows nor a million columns
// are held at once. The items and the skipped count gather in report(), from which a caller
// may take the items made so far.
class TodoistCsvStream {
public:
    // Throws the header's FormatException at the end of the first row.
    void feed(QStringView text);
    // The end of the text; throws "The file is empty" when it held no row.
    void finish();
    [[nodiscard]] ImportReport& report() { return m_report; }
    // Rows ended so far, the header included.
    [[nodiscard]] qint64 rows() const { return m_rows; }

private:
    static constexpr int kSlots = 6;
    void endField();
    void endRow();

    ImportReport m_report;
    qint64 m_rows = 0;
    bool m_atStart = true;
    bool m_inQuotes = false;
    bool m_quoteSeen = false; // a quote inside quoting, its meaning told by the next character
    bool m_started = false;
    bool m_skipLf = false; // after a CR, so that CR LF ends one row
    bool m_blankRow = true;
    QString m_field;
    qsizetype m_fieldIndex = 0;
    qsizetype m_columns[kSlots] = {-1, -1, -1, -1, -1, -1};
    QString m_cells[kSlots];
};

} // namespace detail

} // namespace kelvarin
