// A short push button may be narrower than the style's usual width for text
// buttons, yet never narrower than the longest text it shows, also after its
// font grows (a panel's font is often settled only when it is shown).
#include "ui/textbuttonfitter.h"

#include <QPushButton>
#include <QtTest>

class TestTextButtonFitter : public QObject
{
    Q_OBJECT
private slots:
    void widestTextSetsTheLeast();
    void followsTheFont();
};

void TestTextButtonFitter::widestTextSetsTheLeast()
{
    // Its longest text shows whole, whichever it shows now.
    QPushButton table(QStringLiteral("Table"));
    TextButtonFitter::fit(&table, {QStringLiteral("Table"), QStringLiteral("Table Set")});
    QVERIFY2(table.minimumWidth() > table.fontMetrics().horizontalAdvance(QStringLiteral("Table Set")),
             qPrintable(QString::number(table.minimumWidth())));

    // A short text lets the button be narrower than the style's own width.
    QPushButton map(QStringLiteral("IP map"));
    TextButtonFitter::fit(&map);
    QVERIFY2(map.minimumWidth() < map.sizeHint().width(),
             qPrintable(QStringLiteral("%1 against %2").arg(map.minimumWidth()).arg(map.sizeHint().width())));
    QVERIFY(map.minimumWidth() > map.fontMetrics().horizontalAdvance(map.text()));
}

void TestTextButtonFitter::followsTheFont()
{
    QPushButton button(QStringLiteral("Disconnect"));
    TextButtonFitter::fit(&button);
    const int before = button.minimumWidth();
    QFont larger = button.font();
    larger.setPointSize(larger.pointSize() * 2);
    larger.setBold(true);
    button.setFont(larger);
    QVERIFY2(button.minimumWidth() > button.fontMetrics().horizontalAdvance(button.text()),
             qPrintable(QStringLiteral("%1 then %2").arg(before).arg(button.minimumWidth())));
    QVERIFY(button.minimumWidth() > before);
}

#include "common/testmain.h"
VESK_TEST_MAIN(TestTextButtonFitter)
#include "tst_textbuttonfitter.moc"
