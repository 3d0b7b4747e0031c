// The assembler's keying sheet typed on the real panel: every key it names clicked on the real
// keypad, from whatever state the panel is in, gives the memory of the assembled image.
#include "assembler.h"
#include "window_driver.h"

class KeyingSheetTest : public QObject {
    Q_OBJECT

private:
    // The keys of a sheet in order: "Reset" is the Reset button ('R'), every other word a key's
    // caption; everything after a ';' is comment.
    static QString KeysOf(const std::string& sheet)
    {
        QString keys;
        for (const QString& line : QString::fromStdString(sheet).split(u'\n')) {
            for (const QString& word : line.section(u';', 0, 0).split(u' ', Qt::SkipEmptyParts)) {
                if (word == QLatin1String("Reset"))
                    keys += u'R';
                else if (word.size() == 1 && QStringLiteral("0123456789ABCDEFMG+-").contains(word))
                    keys += word;
                else
                    qFatal("not a key on the sheet: %s", qPrintable(word));
            }
        }
        return keys;
    }

private slots:
    void typedSheetGivesTheImage()
    {
        // Two runs of addresses, the second below the first, and one byte in the ROM region that
        // the keypad cannot store and the sheet leaves out.
        const zolt::AssembleResult program = zolt::Assemble(
            "        .org $0300\n"
            "TABLE:  .byte $01, $02, $04, $08, $10, $20, $40, $80, $FF\n"
            "        .org $0200\n"
            "START:  LDY #0\n"
            "NEXT:   LDA TABLE,Y\n"
            "        STA PORT_A\n"
            "        INY\n"
            "        CPY #9\n"
            "        BNE NEXT\n"
            "        BRK\n"
            "        .org $F900\n"
            "        .byte $EA\n",
            "sheet.asm");
        QVERIFY(program.ok());

        BoxRecorder boxes;
        Panel p;
        const std::uint8_t romByte = p.m().Memory[0xF900];
        p.Keys(QStringLiteral("G12"));  // not in the reset look: the sheet's Reset brings it back
        p.Keys(KeysOf(zolt::KeyingSheet(program)));

        QCOMPARE(boxes.Texts(), QStringList());
        for (unsigned a = 0; a < zolt::kRomFirst; ++a)
            if (p.m().Memory[a] != program.image[a])
                QFAIL(qPrintable(QStringLiteral("$%1 holds %2, not %3")
                                     .arg(a, 4, 16, QChar(u'0'))
                                     .arg(p.m().Memory[a], 2, 16, QChar(u'0'))
                                     .arg(program.image[a], 2, 16, QChar(u'0'))));
        QCOMPARE(p.m().Memory[0xF900], romByte);
    }
};

QTEST_MAIN(KeyingSheetTest)
#include "keying_sheet_test.moc"
