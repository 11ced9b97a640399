/*
 * Checks how a quick-add line is split into runs and how its tokens are coloured. A controller
 * built on a fixed time turns a line into runs, and a highlighter attached to a text document
 * draws the token runs as layout formats. The first two tests ask for runs and colours directly;
 * the last two go through a real field and read the formats back from its first block, so they
 * need a running QApplication.
 */
#include "ui/editing/quick_add_highlight.h"
#include "ui/editing/quick_add_sheet.h"

#include "test_support.h"
#include "ui/theme.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

// A fixed clock keeps the reading of words like "tomorrow" independent of the day the tests run.
const QDateTime kNow = local(2026, 3, 2, 10, 0);

// "text|kind" per run, so a failing row shows the whole split.
QStringList describe(const QString& line, const QList<HighlightRun>& runs) {
    QStringList out;
    for (const HighlightRun& r : runs) {
        QString kind = QStringLiteral("plain");
        // A run without a kind is the text between tokens and keeps the word "plain".
        if (r.kind)
            kind = QString::number(int(*r.kind));
        out.append(line.mid(r.start, r.length) + QLatin1Char('|') + kind);
    }
    return out;
}

// Uses the same int cast as describe, so expected rows stay right if the enum is renumbered.
QString k(QuickAddKind kind) {
    return QString::number(int(kind));
}

} // namespace

TEST(QuickAddHighlight, RunsCoverTheLineWithoutEmptyPieces) {
    struct Case {
        const char* name;
        const char* line;
        QStringList runs;
    };
    // A space between two tokens is a plain run of its own. A token at either end of the line
    // leaves no empty run beside it, and an empty line gives no runs at all.
    const Case cases[] = {
        {"empty", "", {}},
        {"title only", "Buy milk", {"Buy milk|plain"}},
        {"leading token", "tomorrow buy milk", {"tomorrow|" + k(QuickAddKind::date), " buy milk|plain"}},
        {"adjacent tokens",
         "Pay p1 %bills",
         {"Pay |plain", "p1|" + k(QuickAddKind::priority), " |plain", "%bills|" + k(QuickAddKind::label)}},
        {"token at the end", "Plan #Work", {"Plan |plain", "#Work|" + k(QuickAddKind::project)}},
        {"project and section",
         "#Work /Q1",
         {"#Work|" + k(QuickAddKind::project), " |plain", "/Q1|" + k(QuickAddKind::section)}},
        // Offsets are UTF-16 units: the emoji takes two.
        {"surrogate pair before a token", "🎂 cake p2", {"🎂 cake |plain", "p2|" + k(QuickAddKind::priority)}},
    };
    const HighlightController controller(kNow, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(describe(line, controller.runs(line)), c.runs);
    }
}

TEST(QuickAddHighlight, ColoursByKind) {
    const ColorScheme light = ColorScheme::fromSeed(QColor::fromRgba(kSeedColor), ThemeBrightness::Light);
    EXPECT_EQ(highlightColor(QuickAddKind::label, light), QColor::fromRgba(0xFF8D4EC0));
    EXPECT_EQ(highlightColor(QuickAddKind::deadline, light), QColor::fromRgba(0xFFB8255F));
    EXPECT_EQ(highlightColor(QuickAddKind::reminder, light), QColor::fromRgba(0xFFC77100));
    EXPECT_EQ(highlightColor(QuickAddKind::time, light), QColor::fromRgba(0xFF058527));
    // Project and section follow the scheme, so they are compared with its roles; the kinds above
    // have fixed colours.
    EXPECT_EQ(highlightColor(QuickAddKind::project, light), light.primary);
    EXPECT_EQ(highlightColor(QuickAddKind::section, light), light.tertiary);
}

TEST(QuickAddHighlight, FieldDrawsTokensOnTheirOwnTintAndLeavesTheTextAlone) {
    const HighlightController controller(kNow, 1);
    QPlainTextEdit field;
    new QuickAddHighlighter(field.document(), controller);
    const QString line = QStringLiteral("Read %books #Work");
    field.setPlainText(line);
    EXPECT_EQ(field.toPlainText(), line);

    const QList<QTextLayout::FormatRange> formats = field.document()->firstBlock().layout()->formats();
    // ASSERT stops the test here because the loop below indexes both entries. Plain runs leave no
    // format, so only the two tokens count.
    ASSERT_EQ(formats.size(), 2);
    const ColorScheme& scheme = currentScheme();
    struct Expect {
        int start;
        int length;
        QColor color;
    };
    // "Read " takes units 0 to 4, so %books starts at 5 and ends before 11; after the space, #Work
    // starts at 12.
    const Expect expected[] = {{5, 6, QColor::fromRgba(0xFF8D4EC0)}, {12, 5, scheme.primary}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(formats[i].start, expected[i].start);
        EXPECT_EQ(formats[i].length, expected[i].length);
        // Text and tint are both in the kind's own colour, the label's too, which the theme's
        // contrast rule would darken elsewhere.
        EXPECT_EQ(formats[i].format.foreground().color(), expected[i].color);
        EXPECT_EQ(formats[i].format.background().color(), withAlpha(expected[i].color, 0.12));
        EXPECT_EQ(formats[i].format.fontWeight(), 600);
    }
}

TEST(QuickAddHighlight, ComposingIsUnderlinedOnlyWhileTheFieldIsEmpty) {
    const HighlightController controller(kNow, 1);
    QuickAddField field;
    new QuickAddHighlighter(field.document(), controller);
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    const auto compose = [&] {
        // The composed text is held beside the document's own text, so the field still counts as
        // empty while "ab" is shown.
        QInputMethodEvent event(QStringLiteral("ab"), {{QInputMethodEvent::TextFormat, 0, 2, underline}});
        QApplication::sendEvent(&field, &event);
        bool underlined = false;
        for (const QTextLayout::FormatRange& r : field.document()->firstBlock().layout()->formats())
            underlined = underlined || r.format.underlineStyle() == QTextCharFormat::SingleUnderline;
        // An event with no text ends the composing without committing "ab". It must come after the
        // formats are read, and it lets the next call start from an unchanged line.
        QInputMethodEvent done;
        QApplication::sendEvent(&field, &done);
        return underlined;
    };
    EXPECT_TRUE(compose());
    field.setLine(QStringLiteral("Buy %milk "));
    EXPECT_FALSE(compose());
}
