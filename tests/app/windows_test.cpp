// The Help and About windows as built from their window definitions: the texts exactly, the
// places and sizes, the texts fitting their fixed boxes in the fonts at hand, and what the
// buttons do; and every text whose colour a window fixes, read from the rendered pixels, keeping
// its contrast under a dark desktop palette.
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "Unit1.h"
#include "Unit3.h"
#include "about.h"
#include "fonts.h"

namespace {

// A label's text must fit its box: word-wrapped into its width, no taller than its height.
bool Fits(const QLabel& label)
{
    const QRect box = label.contentsRect();
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label.wordWrap() ? Qt::TextWordWrap : 0);
    const QRect needed = QFontMetrics(label.font()).boundingRect(box, flags, label.text());
    return needed.width() <= box.width() && needed.height() <= box.height();
}

// Runs the dialog modally and does action once its loop is up; returns exec()'s result.
int ExecWhile(QDialog& dialog, const std::function<void()>& action)
{
    QTimer::singleShot(0, &dialog, action);
    return dialog.exec();
}

// WCAG's relative luminance and contrast ratio (1 to 21).
double Luminance(QColor colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double ContrastRatio(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast a text shows where it is drawn: between the colour most of the area has (what the
// text stands on) and the pixel furthest from it (the core of a glyph).
double ShownContrast(const QImage& area)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            ++counts[area.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ContrastRatio(QColor(background), QColor(it.key())));
    return best;
}

// The rendered text of a control of `window`, inside its edge (a button's bevel is left out).
double ShownContrastOf(QWidget& window, const char* name)
{
    auto* control = window.findChild<QWidget*>(QLatin1String(name));
    if (!control)
        return 0;
    const QImage image = window.grab().toImage();
    const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
    return ShownContrast(image.copy(area.adjusted(4, 4, -4, -4)));
}

// A dark desktop palette, as a desktop's dark colour scheme sets it for every Qt program.
QPalette DarkPalette()
{
    QPalette dark(QColor(53, 53, 53), QColor(53, 53, 53));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        dark.setColor(role, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    return dark;
}

}  // namespace

class WindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { zolt::UseStandInFonts(); }
    void helpLabels_data();
    void helpLabels();
    void helpWindow();
    void aboutLabels_data();
    void aboutLabels();
    void aboutWindow();
    void aboutWindowIsPlacedByItsFrame();
    void aboutPanelBevels();
    void aboutClosesWithResultOne_data();
    void aboutClosesWithResultOne();
    void fixedTextsKeepTheirContrastUnderADarkPalette_data();
    void fixedTextsKeepTheirContrastUnderADarkPalette();
    void theRestFollowsTheDarkPalette();
};

void WindowsTest::helpLabels_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1") << 16 << 65
        << "This is the ZOLT virtual 6502 microprocessor emulator. To enter codes in memory, press the "
           "M button, enter the address using the 0-9, A-F buttons, and then press the M key again. To "
           "step forwards use the + key, and to step backwards use the - key.";
    QTest::newRow("Label2") << 72 << 33
        << "Use the G key to run a program. Press the G key once to enter the start address, then once "
           "more to run the program.";
    QTest::newRow("Label3") << 104 << 17
        << "To look at the contents of the registers, click on the Show Registers button.";
    QTest::newRow("Label4") << 120 << 33
        << "To single step, click on the G button once, enter the start address, click on the Show "
           "Registers button then click on the Single Step button repeatedly.";
    QTest::newRow("Label6") << 152 << 33
        << "You can save the contents of the memory using the File, Save menu option You can reload a "
           "saved memory using the File, Open menu option.";
    QTest::newRow("Label5") << 200 << 25 << "See the README.TXT file for more information.";
}

void WindowsTest::helpLabels()
{
    QFETCH(int, top);
    QFETCH(int, height);
    QFETCH(QString, text);
    TForm_Help help;
    auto* const label = help.findChild<QLabel*>(QTest::currentDataTag());
    QVERIFY(label);
    QCOMPARE(label->parentWidget()->objectName(), "Panel1");
    QCOMPARE(label->text(), text);
    QCOMPARE(label->geometry(), QRect(8, top, 377, height));
    QVERIFY(label->wordWrap());
    QVERIFY2(Fits(*label), qPrintable(QFontInfo(label->font()).family()));
}

void WindowsTest::helpWindow()
{
    QWidget mainWindow;
    TForm_Help help(&mainWindow);
    QCOMPARE(help.objectName(), "Form_Help");
    QCOMPARE(help.windowTitle(), "Help");
    QCOMPARE(help.size(), QSize(468, 294));
    QCOMPARE(help.minimumSize(), help.maximumSize());  // a fixed dialog border
    auto* const panel = help.findChild<QFrame*>("Panel1");
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(24, 16, 401, 233));
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::white));
    auto* const close = help.findChild<QPushButton*>("btn_Close");
    QVERIFY(close);
    QCOMPARE(close->text(), "Close");
    QCOMPARE(close->geometry(), QRect(168, 256, 75, 25));
    QVERIFY(help.isHidden());  // created hidden

    // Modeless, closed by Close, and the same instance comes back when shown again.
    mainWindow.show();
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    QVERIFY(!help.isModal());
    QVERIFY(mainWindow.isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(help.isHidden());
    help.show();
    QVERIFY(help.isVisible());
}

void WindowsTest::aboutLabels_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("ProductName") << QPoint(128, 16) << "ZOLT I Simulator";
    QTest::newRow("Label2") << QPoint(128, 64) << "6502 Microprocessor";
    QTest::newRow("Label3") << QPoint(128, 80) << "Simulator";
    QTest::newRow("Version") << QPoint(128, 104) << "Version 2.0";
}

void WindowsTest::aboutLabels()
{
    QFETCH(QPoint, position);
    QFETCH(QString, text);
    TFormAbout about;
    auto* const label = about.findChild<QLabel*>(QTest::currentDataTag());
    QVERIFY(label);
    QCOMPARE(label->parentWidget()->objectName(), "Panel1");
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), position);
    QVERIFY(label->font().bold());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    QVERIFY(Fits(*label));
}

void WindowsTest::aboutWindow()
{
    TFormAbout about;
    QCOMPARE(about.objectName(), "FormAbout");
    QCOMPARE(about.windowTitle(), "About");
    auto* const panel = about.findChild<QFrame*>("Panel1");
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(8, 8, 289, 161));
    auto* const picture = about.findChild<QLabel*>("ProgramIcon");
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(8, 8, 105, 105));
    QCOMPARE(picture->pixmap().size(), QSize(105, 105));  // the embedded board picture
    auto* const ok = about.findChild<QPushButton*>("Button1");
    QVERIFY(ok);
    QCOMPARE(ok->text(), "&OK");
    QCOMPARE(ok->geometry(), QRect(114, 180, 75, 25));
    QVERIFY(ok->isDefault());
    QVERIFY(about.isHidden());
}

void WindowsTest::aboutWindowIsPlacedByItsFrame()
{
    QWidget mainWindow;
    TFormAbout about(&mainWindow);
    mainWindow.show();
    about.show();
    // The offscreen platform frames windows with a border, so this checks the outer size.
    QTRY_COMPARE(about.frameGeometry(), QRect(252, 143, 311, 240));
    QVERIFY(about.size() != QSize(311, 240));
    QCOMPARE(about.minimumSize(), about.size());  // fixed, at the size the frame leaves
    QCOMPARE(about.maximumSize(), about.size());
}

// The panel's edge as drawn: a lowered outer bevel (dark at the top and left, light at the bottom
// and right) around a raised inner one (the other way round), one pixel each.
void WindowsTest::aboutPanelBevels()
{
    TFormAbout about;
    auto* const panel = about.findChild<QFrame*>("Panel1");
    const QImage image = panel->grab().toImage();
    const QRgb dark = panel->palette().color(QPalette::Dark).rgb();
    const QRgb light = panel->palette().color(QPalette::Light).rgb();
    QVERIFY(dark != light);
    const int w = image.width(), h = image.height();
    const struct {
        const char* edge;
        QPoint outer, inner;
        QRgb outerColour, innerColour;
    } edges[] = {
        {"top", {w / 2, 0}, {w / 2, 1}, dark, light},
        {"left", {0, h / 2}, {1, h / 2}, dark, light},
        {"bottom", {w / 2, h - 1}, {w / 2, h - 2}, light, dark},
        {"right", {w - 1, h / 2}, {w - 2, h / 2}, light, dark},
    };
    for (const auto& e : edges) {
        QVERIFY2(image.pixel(e.outer) == e.outerColour, e.edge);
        QVERIFY2(image.pixel(e.inner) == e.innerColour, e.edge);
    }
    QCOMPARE(image.pixel(w / 2, 2), panel->palette().color(QPalette::Window).rgb());  // two pixels, no more
}

void WindowsTest::aboutClosesWithResultOne_data()
{
    QTest::addColumn<int>("key");  // 0: a click on OK
    QTest::newRow("click OK") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void WindowsTest::aboutClosesWithResultOne()
{
    QFETCH(int, key);
    TFormAbout about;
    const int result = ExecWhile(about, [&] {
        QVERIFY(about.isModal());
        if (key == 0)
            QTest::mouseClick(about.findChild<QPushButton*>("Button1"), Qt::LeftButton);
        else
            QTest::keyClick(&about, Qt::Key(key));
    });
    QCOMPARE(result, 1);
    QVERIFY(about.isHidden());
}

void WindowsTest::fixedTextsKeepTheirContrastUnderADarkPalette_data()
{
    QTest::addColumn<QString>("window");
    for (const char* label : {"ProductName", "Label2", "Label3", "Version"})
        QTest::newRow(label) << "About";  // black on the panel
    for (const char* button : {"btn_ShowRegisters", "btn_reset", "btn_Help"})
        QTest::newRow(button) << "main";  // red captions
}

// Each text is measured in the windows made under the light palette of the start and again in
// windows made under a dark one set on the application: the dark one may not make it harder to
// read.
void WindowsTest::fixedTextsKeepTheirContrastUnderADarkPalette()
{
    QFETCH(QString, window);
    const char* name = QTest::currentDataTag();
    auto shown = [&] {
        if (window == "About") {
            TFormAbout about;
            return ShownContrastOf(about, name);
        }
        TForm1 form1;
        return ShownContrastOf(form1, name);
    };
    const QPalette light = QApplication::palette();
    const double underLight = shown();
    QApplication::setPalette(DarkPalette());
    const double underDark = shown();
    QApplication::setPalette(light);
    QVERIFY2(underLight >= 3, qPrintable(QString::number(underLight)));  // the measure sees the text
    QVERIFY2(underDark >= underLight * 0.95,
             qPrintable(QStringLiteral("%1 under the dark palette, %2 under the light one").arg(underDark).arg(underLight)));
}

// What the definitions leave to the desktop takes the dark palette: the windows' backgrounds, the
// keypad's captions, the Help window's Close button.
void WindowsTest::theRestFollowsTheDarkPalette()
{
    const QPalette light = QApplication::palette();
    const QPalette dark = DarkPalette();
    QApplication::setPalette(dark);
    TFormAbout about;
    const QImage aboutImage = about.grab().toImage();
    TForm1 form1;
    const QImage mainImage = form1.centralWidget()->grab().toImage();
    auto* key = form1.findChild<QPushButton*>(QStringLiteral("btn_5"));
    const QColor keyText = key->palette().color(QPalette::ButtonText);
    TForm_Help help;
    const QColor closeFace = help.findChild<QPushButton*>(QStringLiteral("btn_Close"))->palette().color(QPalette::Button);
    QApplication::setPalette(light);

    QCOMPARE(QColor(aboutImage.pixel(4, aboutImage.height() - 4)), dark.color(QPalette::Window));  // outside the panel
    QCOMPARE(QColor(mainImage.pixel(200, 345)), dark.color(QPalette::Window));  // between the panels and the buttons
    QCOMPARE(keyText, dark.color(QPalette::ButtonText));
    QCOMPARE(closeFace, dark.color(QPalette::Button));
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
