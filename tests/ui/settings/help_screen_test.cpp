#include "ui/settings/help_screen.h"

#include "data/repository/settings.h"

#include "settings_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace kelvarin;
using namespace kelvarin::test;

namespace {

class HelpScreenTest : public SettingsTest {
protected:
    QWidget* openHelp() {
        return open([](QWidget* parent) { return new HelpScreen(parent); });
    }
    // Searches the whole page below its root, nested widgets included. The tests take the last
    // example for the code block, so they depend on the order of the result.
    QList<QLabel*> labels(const QString& objectName) {
        QList<QLabel*> out;
        for (QLabel* l : m_page->findChildren<QLabel*>(objectName))
            out.append(l);
        return out;
    }
};

} // namespace

TEST_F(HelpScreenTest, ExamplesAreSelectableMonospaceAndKeepTheirSpacing) {
    openHelp();
    QStringList examples;
    // A page without examples would pass this loop untested. The texts collected here are checked
    // below, which rules that out.
    for (QLabel* l : labels(QStringLiteral("helpExample"))) {
        examples.append(l->text());
        EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse) << l->text().toStdString();
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        EXPECT_EQ(l->font().pixelSize(), HelpScreen::kExamplePixels);
    }
    for (const char* exact :
         {"%label  @label", "#project  #\"Two words\"", "#Shopping\\ list  or  #\"Shopping list\"",
          "/Section   /*", "every! 2 months, after 10 days", "p1 ... p4, no priority"})
        EXPECT_TRUE(examples.contains(QString::fromUtf8(exact))) << exact;
    EXPECT_EQ(examples.count(QStringLiteral("search: invoice")), 2) << "once in the list, once as an example";
    const QString block = examples.last();
    // Seven line breaks separate eight lines, so the block must not end in a break of its own.
    EXPECT_EQ(block.count(u'\n'), 7) << "the Docker block has eight lines";
    EXPECT_TRUE(block.contains(QStringLiteral("\n\n# Add a user and generate a 1-time pairing code:\n")));
    for (QLabel* l : labels(QStringLiteral("helpMeaning")))
        EXPECT_FALSE(l->textInteractionFlags() & Qt::TextSelectableByMouse) << "meanings cannot be selected";
    const QStringList texts = visibleTexts(m_page);
    EXPECT_TRUE(texts.contains(QStringLiteral("Mentions \"invoice\"")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Dates. \"next week\" is the start of next week.")));
}

// No guide lies online: the card offers the page itself as a text file, and the calendar
// steps name the sections as the integrations page titles them.
TEST_F(HelpScreenTest, TheGuideIsSavedAsTextAndItsStepsNameWhatTheAppShows) {
    // Stored before the page opens. The example with 16:30 is expected all the same, so the
    // guide's times do not follow this setting.
    setSetting(QString(settings::keys::use24h), QStringLiteral("false"));
    openHelp();
    const QStringList before = visibleTexts(m_page);
    EXPECT_TRUE(before.contains(QStringLiteral("at 4pm, 16:30, noon"))) << "no 12-hour forms of its own";
    // value(0) gives an empty text when no step matches, so the next check fails with a message
    // instead of reading past the list.
    const QString steps = before.filter(QStringLiteral("1. Go to Settings")).value(0);
    EXPECT_TRUE(steps.startsWith(QStringLiteral("1. Go to Settings > Calendar and integrations > Calendar link.\n")))
        << steps.toStdString();
    for (const QString& t : before)
        EXPECT_FALSE(t.contains(QStringLiteral("example.org/help")) || t.contains(QStringLiteral("Online Manual")))
            << t.toStdString();

    // Stands for the place the user picks in the save dialog, and has to be set before the button
    // is pressed.
    m_files.savePath = m_dir.filePath(QStringLiteral("guide.txt"));
    tap(QStringLiteral("Save Guide as Text (Vemra-help.txt)"));
    EXPECT_TRUE(waitUntil([&] { return lastMessage() == QStringLiteral("Guide saved"); }));
    ASSERT_EQ(m_files.saves.size(), 1);
    EXPECT_EQ(m_files.saves[0].proposedName, QStringLiteral("Vemra-help.txt"));
    EXPECT_TRUE(m_files.addresses.isEmpty()) << "nothing is opened online";
    QFile f(*m_files.savePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Headings are underlined to their own length: nine signs under Quick Add, and seven dashes
    // under Repeats below.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Quick Add\n=========\n"))) << text.left(40).toStdString();
    // In the file an example is indented by two spaces and its meaning by six, on the line after
    // it.
    EXPECT_TRUE(text.contains(QStringLiteral("\nRepeats\n-------\n  every day, every weekday\n      Daily, Monday "
                                             "to Friday.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n    cd /opt/vemra/server/deploy\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("the 1-time code.\n")));

    m_files.saveFails = true;
    tap(QStringLiteral("Save Guide as Text (Vemra-help.txt)"));
    EXPECT_TRUE(waitUntil([&] {
        return lastMessage() == QStringLiteral("Could not save the guide. Please try another location.");
    }));
}

// A narrow window: prose wraps at the page's width; only the code block scrolls sideways, and
// the manual's button shortens its text rather than widen the page.
TEST_F(HelpScreenTest, ANarrowPageNeverScrollsSideways) {
    openHelp();
    // The layout follows the new size only once events have run, so the test settles before it
    // measures.
    m_window->resize(400, 800);
    settle(100);
    auto* page = qobject_cast<HelpScreen*>(m_page);
    ASSERT_NE(page, nullptr);
    // A maximum of 0 means there is nothing to scroll to.
    EXPECT_EQ(page->scrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(page->columnWidget()->width(), page->scrollArea()->viewport()->width());

    QLabel* block = labels(QStringLiteral("helpExample")).last();
    // A QScrollArea puts its content into a viewport, so the label's parent is the viewport and
    // the grandparent is the area.
    auto* blockArea = qobject_cast<QScrollArea*>(block->parentWidget()->parentWidget());
    ASSERT_NE(blockArea, nullptr);
    EXPECT_GT(blockArea->horizontalScrollBar()->maximum(), 0) << "the block's long lines scroll on their own";
    EXPECT_GE(blockArea->viewport()->height(), block->sizeHint().height()) << "every line stays in view";

    auto* manual = m_page->findChild<QPushButton*>(QStringLiteral("saveGuide"));
    ASSERT_NE(manual, nullptr);
    EXPECT_LE(manual->geometry().right(), page->columnWidget()->width());
    EXPECT_EQ(manual->text(), QStringLiteral("Save Guide as Text (Vemra-help.txt)"));
    // Narrower still, so the button's label no longer fits and has to be shortened.
    m_window->resize(280, 800);
    settle(100);
    EXPECT_LE(manual->geometry().right(), page->columnWidget()->width());
    EXPECT_EQ(manual->toolTip(), manual->text()) << "the shortened text is whole in the tooltip";
}
