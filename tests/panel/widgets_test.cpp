// The panel's small pieces: the display field reading back and painting, the lamp with its
// accessibility, the hexadecimal field conversion, the two message boxes, where a window goes
// on a screen too small for its place.
#include <QAccessible>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include "hex_field.h"
#include "message_boxes.h"
#include "window_driver.h"
#include "seven_segment_label.h"
#include "window_frame.h"

using namespace zolt;

// A Qt Test class: each private slot runs as one test, and a slot whose name ends in _data
// supplies rows to the slot of the same name without the suffix, which then runs once per row.
class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Accepted text is "$" followed by one to eight hexadecimal digits, so "$04F" gives 0x4F. A
    // bare "$", a ninth digit, dots, a space or a missing "$" are all rejected, so the display's
    // reset look "$0.." does not parse as zero.
    void parseHexText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("value");
        QTest::newRow("four digits") << "$00AF" << true << 0x00AFu;
        QTest::newRow("data field with $0") << "$04F" << true << 0x4Fu;
        QTest::newRow("empty data field") << "$0" << true << 0u;
        QTest::newRow("one digit") << "$5" << true << 5u;
        QTest::newRow("eight digits") << "$FFFFFFFF" << true << 0xFFFFFFFFu;
        QTest::newRow("nine digits") << "$123456789" << false << 0u;
        QTest::newRow("nothing after $") << "$" << false << 0u;
        QTest::newRow("reset data field") << "$0.." << false << 0u;
        QTest::newRow("dot and digit") << "$0.5" << false << 0u;
        QTest::newRow("reset address field") << "$...." << false << 0u;
        QTest::newRow("no $") << "1234" << false << 0u;
        QTest::newRow("not hexadecimal") << "$12G4" << false << 0u;
        QTest::newRow("space") << "$ 12" << false << 0u;
    }

    void parseHexText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(uint, value);
        // An empty result means the text was refused; the value is read only for rows that expect
        // one.
        const auto parsed = ParseHexText(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok)
            QCOMPARE(*parsed, value);
    }

    // HexWord pads to four digits and HexByte to two, in uppercase. The invalid-integer message
    // quotes the text as given and ends without a full stop.
    void numbersShowWithLeadingZerosInUpperCase()
    {
        QCOMPARE(HexWord(0x00AF), QString("00AF"));
        QCOMPARE(HexWord(0xFFFF), QString("FFFF"));
        QCOMPARE(HexWord(0x1234), QString("1234"));
        QCOMPARE(HexByte(0x0F), QString("0F"));
        QCOMPARE(HexByte(0xC6), QString("C6"));
        QCOMPARE(InvalidIntegerMessage("$0.."), QString("'$0..' is not a valid integer value"));
    }

    // An error box gets a full stop only when its text lacks one, plus the critical icon. A plain
    // message keeps its text unchanged and has no icon.
    void messageBoxes_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("icon");
        QTest::newRow("plain") << false << "Break instruction encountered" << "Break instruction encountered" << int(QMessageBox::NoIcon);
        QTest::newRow("error gets a full stop") << true << "'$' is not a valid integer value" << "'$' is not a valid integer value." << int(QMessageBox::Critical);
        QTest::newRow("error keeps its one full stop") << true << "Complete file not read." << "Complete file not read." << int(QMessageBox::Critical);
    }

    void messageBoxes()
    {
        QFETCH(bool, error);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, icon);
        // The recorder's list is checked below: exactly one entry, holding the text, title and
        // icon that were shown.
        BoxRecorder boxes;
        QWidget parent;
        parent.show();
        QMessageBox::StandardButtons buttons;
        // A zero-delay timer fires on the next turn of an event loop, which the test expects to be
        // while the box is open. If no message box is active then, buttons stays empty and the
        // last comparison fails.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                buttons = box->standardButtons();
        });
        if (error)
            ShowErrorBox(&parent, text);
        else
            ShowPlainMessage(&parent, text);
        QCOMPARE(boxes.boxes.size(), std::size_t(1));
        QCOMPARE(boxes.boxes[0].text, shown);
        QCOMPARE(boxes.boxes[0].title, QString("ZOLT 6502 microprocessor emulator"));
        QCOMPARE(int(boxes.boxes[0].icon), icon);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // B and D use their lowercase faces, as the row names say. A character missing from the table,
    // such as '?', lights A, D and G, and a space lights nothing.
    void segmentTable_data()
    {
        QTest::addColumn<QChar>("character");
        QTest::addColumn<int>("segments");
        QTest::newRow("0") << QChar('0') << int(kSegA | kSegB | kSegC | kSegD | kSegE | kSegF);
        QTest::newRow("1") << QChar('1') << int(kSegB | kSegC);
        QTest::newRow("7") << QChar('7') << int(kSegA | kSegB | kSegC);
        QTest::newRow("8") << QChar('8') << int(kSegA | kSegB | kSegC | kSegD | kSegE | kSegF | kSegG);
        QTest::newRow("A") << QChar('A') << int(kSegA | kSegB | kSegC | kSegE | kSegF | kSegG);
        QTest::newRow("b lower") << QChar('B') << int(kSegC | kSegD | kSegE | kSegF | kSegG);
        QTest::newRow("C upper") << QChar('C') << int(kSegA | kSegD | kSegE | kSegF);
        QTest::newRow("d lower") << QChar('D') << int(kSegB | kSegC | kSegD | kSegE | kSegG);
        QTest::newRow("E") << QChar('E') << int(kSegA | kSegD | kSegE | kSegF | kSegG);
        QTest::newRow("F") << QChar('F') << int(kSegA | kSegE | kSegF | kSegG);
        QTest::newRow("G") << QChar('G') << int(kSegA | kSegC | kSegD | kSegE | kSegF);
        QTest::newRow("blank") << QChar(' ') << 0;
        QTest::newRow("decimal point") << QChar('.') << int(kSegDp);
        QTest::newRow("unknown") << QChar('?') << int(kSegA | kSegD | kSegG);
    }

    void segmentTable()
    {
        QFETCH(QChar, character);
        QFETCH(int, segments);
        QCOMPARE(int(SegmentsFor(character)), segments);
    }

    // Sixteen distinct masks mean no two hex digits look alike on the display. The face for G must
    // differ from every one of them.
    void everyHexDigitHasItsOwnFace()
    {
        QSet<int> faces;
        for (const QChar c : QString("0123456789ABCDEF"))
            faces.insert(SegmentsFor(c));
        QCOMPARE(faces.size(), 16);
        QVERIFY(!faces.contains(SegmentsFor('G')));
    }

    // The reset look "...." lights the decimal point of each of its four cells and no segment.
    void displayFieldPaintsOneCellPerCharacter()
    {
        Panel p;
        auto* field = p.form1->findChild<SevenSegmentLabel*>("lbl_display1");
        QVERIFY(field->paintsSegments());  // no "LCD" face on the test desktop
        const QImage dots = field->grab().toImage();
        // The count is of connected lit regions, not pixels, so four dots of many pixels each give
        // 4.
        QCOMPARE(CountBrightRed(dots), 4);  // four separate lit spots
        field->setText("8888");
        QCOMPARE(field->text(), QString("8888"));  // the text reads back as set
        field->setText("");
        QCOMPARE(CountBrightRed(field->grab().toImage()), 0);  // blank: only the faint unlit segments
        QVERIFY(HasFaintRed(field->grab().toImage()));
    }

    // More lit segments, more lit area: 1 (two segments) < 7 < 4 < 0 < 8 (all seven).
    void litAreaFollowsTheSegmentCount()
    {
        Panel p;
        auto* field = p.form1->findChild<SevenSegmentLabel*>("lbl_display0");
        int previous = 0;
        // previous starts at 0, so "1" must light at least one bright pixel. Each later digit must
        // then light strictly more pixels than the one before it.
        for (const QString digit : {"1", "7", "4", "0", "8"}) {
            field->setText(digit);
            const int lit = CountBrightPixels(field->grab().toImage());
            QVERIFY2(lit > previous, qPrintable(digit));
            previous = lit;
        }
    }

    void lampFillReadsBackAndTellsTheScreenReader()
    {
        Panel p;
        auto* lamp = p.form1->findChild<Lamp*>("shape_PA3");
        QCOMPARE(lamp->fillColor(), QColor(Qt::black));
        // The name is the object name "shape_PA3" without its prefix. The checked state and the
        // description "dark" or "lit" follow the fill: black reads as dark and pure red as lit.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(lamp);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QString("PA3"));
        QCOMPARE(accessible->role(), QAccessible::Graphic);
        QVERIFY(!accessible->state().checked);
        QCOMPARE(accessible->text(QAccessible::Description), QString("dark"));
        lamp->setFillColor(QColor(255, 0, 0));
        QCOMPARE(lamp->fillColor(), QColor(255, 0, 0));
        QVERIFY(accessible->state().checked);
        QCOMPARE(accessible->text(QAccessible::Description), QString("lit"));
        // Each fill shows as it is set, back and forth, and the corners are the green of the panel
        // the lamp stands on.
        for (const QColor fill : {QColor(255, 0, 0), QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 0, 255)}) {
            lamp->setFillColor(fill);
            const QImage image = lamp->grab().toImage();
            // The centre pixel must equal the fill exactly, so the lamp paints the fill without
            // shading.
            QCOMPARE(image.pixelColor(image.rect().center()), fill);
            QCOMPARE(image.pixelColor(0, 0), QColor(0, 128, 0));
        }
    }

    void windowsCarryTheirDefinitions()
    {
        Panel p;
        QCOMPARE(p.form1->windowTitle(), QString("ZOLT I simulator"));
        // The offscreen platform frames windows with a border, so this checks the outer size.
        QTRY_COMPARE(p.form1->frameGeometry(), QRect(191, 111, 509, 435));
        // The inner size differs from the frame size, which shows the border is outside the 509 x
        // 435.
        QVERIFY(p.form1->size() != QSize(509, 435));
        p.form2->show();
        // The second window gets a frame geometry only once shown. QTRY_COMPARE retries because
        // placement may arrive after show() returns.
        QTRY_COMPARE(p.form2->frameGeometry(), QRect(200, 112, 198, 364));
        p.form2->hide();
        QCOMPARE(p.form2->windowTitle(), QString("View registers"));
        QCOMPARE(p.Button("btn_P")->toolTip(), QString("Press this to Program or change memory contents"));
        QCOMPARE(p.Button("btn_G")->toolTip(), QString("Press this to Go or run a program"));
        // The digit buttons carry no tooltip, so an empty string is expected.
        QCOMPARE(p.Button("btn_5")->toolTip(), QString());
        QCOMPARE(p.Button("btn_reset")->toolTip(), QString("Use this button to reset the ZOLT simulator"));
        QCOMPARE(p.Button("btn_ShowRegisters")->toolTip(),
                 QString("Use this button to show the register contents or single step"));
        QCOMPARE(p.Button("btn_A")->geometry(), QRect(288, 72, 41, 33));
        QCOMPARE(p.Button("btn_minus")->geometry(), QRect(80, 168, 41, 33));
        QCOMPARE(p.form1->findChild<QWidget*>("shape_PA7")->geometry(), QRect(32, 184, 20, 20));

        // The menus the application connects, in their order.
        auto* bar = p.form1->findChild<QMenuBar*>("MainMenu1");
        QVERIFY(bar);
        QStringList menus;
        for (QAction* menu : bar->actions()) {
            // Each entry is the menu's object name and title, followed by each item's object name
            // and text. No item may have a keyboard shortcut.
            menus << menu->menu()->objectName() + ":" + menu->text();
            for (QAction* item : menu->menu()->actions()) {
                menus << item->objectName() + ":" + item->text();
                QVERIFY(item->shortcut().isEmpty());
            }
        }
        QCOMPARE(menus, (QStringList{"MenuFile:File", "MenuOpen:Open", "MenuSave:Save", "MenuExit:Exit",
                                     "MenuHelp:Help", "MenuHelpAbout:About", "Menu1Help:Help"}));

        // Focus runs 1 to 9, A to F, 0, then M, G, + and -.
        QStringList order;
        // The walk starts at btn_1 and takes 20 stops, skipping widgets that take no Tab focus.
        // mid(4) strips "btn_", so "btn_plus" is listed as "plus".
        QWidget* w = p.Button("btn_1");
        for (int i = 0; i < 20; ++i, w = w->nextInFocusChain()) {
            while (!(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            order << w->objectName().mid(4);
        }
        QCOMPARE(order.join(' '), QString("1 2 3 4 5 6 7 8 9 A B C D E F 0 P G plus minus"));
    }

    // The main window's frame (509 x 435 at 191, 111) on screens of various sizes.
    void fitOnScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("fits: stays") << QRect(0, 0, 1024, 768) << QPoint(191, 111);
        // The frame's right edge is 191 + 509 = 700 and its bottom is 111 + 435 = 546, so this
        // area holds it with nothing to spare.
        QTest::newRow("fits exactly") << QRect(0, 0, 700, 546) << QPoint(191, 111);
        // The overlap is 700 - 640 = 60 across and 546 - 512 = 34 down, so the corner moves from
        // (191, 111) to (131, 77).
        QTest::newRow("past the right and bottom: back by the overlap") << QRect(0, 0, 640, 512) << QPoint(131, 77);
        // Only the bottom overlaps, by 546 - 500 = 46, so y becomes 111 - 46 = 65 and x stays at
        // 191.
        QTest::newRow("past the bottom only") << QRect(0, 0, 1024, 500) << QPoint(191, 65);
        // The area starts below and right of the frame's corner, so the corner moves to the area's
        // own corner.
        QTest::newRow("a panel at the top and left") << QRect(200, 120, 1000, 800) << QPoint(200, 120);
        // x moves to the area's left edge 1024; the right edge then lands at 1533, inside the 2304
        // limit, so y is kept.
        QTest::newRow("a second screen to the right") << QRect(1024, 0, 1280, 1024) << QPoint(1024, 111);
        // The frame is wider than 400 and taller than 300. No shift can fit it, so it goes to the
        // area's top-left corner, keeping its top-left visible.
        QTest::newRow("larger than the area: its top-left corner") << QRect(0, 24, 400, 300) << QPoint(0, 24);
    }
    void fitOnScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, placed);
        // Only the new top-left corner is returned; the frame's size is not changed.
        QCOMPARE(FitOnScreen(QRect(191, 111, 509, 435), available), placed);
    }

private:
    // Connected spots of fully lit red (the unlit segments are only a faint tint).
    static int CountBrightRed(const QImage& image)
    {
        // Fully lit means red above 200 with green under 60. The faint unlit tint, red from 141 to
        // 199, stays below this.
        const auto bright = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return c.red() > 200 && c.green() < 60;
        };
        // seen holds one flag per pixel, indexed y * width + x, so each pixel joins at most one
        // spot.
        QVector<bool> seen(image.width() * image.height(), false);
        int spots = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (seen[y * image.width() + x] || !bright(x, y))
                    continue;
                ++spots;
                // A flood fill with an explicit stack and four neighbours. Pixels that touch only
                // at a corner count as separate spots.
                QVector<QPoint> stack{{x, y}};
                seen[y * image.width() + x] = true;
                while (!stack.isEmpty()) {
                    const QPoint q = stack.takeLast();
                    for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                        const QPoint n = q + d;
                        // The bounds check comes first so seen is never indexed outside the image.
                        if (!image.rect().contains(n) || seen[n.y() * image.width() + n.x()] || !bright(n.x(), n.y()))
                            continue;
                        seen[n.y() * image.width() + n.x()] = true;
                        stack << n;
                    }
                }
            }
        return spots;
    }

    // Uses the same brightness test as CountBrightRed but without grouping, so it measures total
    // lit area.
    static int CountBrightPixels(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 60;
        return count;
    }

    static bool HasFaintRed(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // This band matches the tint of unlit segments, and the search stops at the first
                // such pixel.
                if (c.red() > 140 && c.red() < 200 && c.green() < 40)
                    return true;
            }
        return false;
    }
};

// QTEST_MAIN creates the application object and runs every slot. The .moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
