// The forms' colours come from the desktop's palette: under a light, a dark and a
// high-contrast palette every caption, box and button of both forms stays readable,
// measured on the pixels the forms draw.

#include "DBEdit.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "FormDriver.h"
#include "FormLook.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QTest>

namespace
{

// Starts from a default-constructed palette, so any role the map leaves out keeps its default
// colour.
QPalette paletteOf(const QHash<QPalette::ColorRole, QColor> &colours)
{
    QPalette palette;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        palette.setColor(it.key(), it.value()); // every colour group
    return palette;
}

// Used by the dark row of formsStayReadable and by coloursFollowAPaletteChange, which compares the
// forms' colours against fresh calls of this function.
QPalette darkPalette()
{
    return paletteOf({{QPalette::Window, QColor(0x2d, 0x2d, 0x2d)},
                      {QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
                      {QPalette::Base, QColor(0x1e, 0x1e, 0x1e)},
                      {QPalette::AlternateBase, QColor(0x26, 0x26, 0x26)},
                      {QPalette::Text, QColor(0xee, 0xee, 0xee)},
                      {QPalette::Button, QColor(0x3a, 0x3a, 0x3a)},
                      {QPalette::ButtonText, QColor(0xee, 0xee, 0xee)},
                      {QPalette::Highlight, QColor(0x2a, 0x82, 0xda)},
                      {QPalette::HighlightedText, Qt::white},
                      {QPalette::Light, QColor(0x50, 0x50, 0x50)},
                      {QPalette::Midlight, QColor(0x44, 0x44, 0x44)},
                      {QPalette::Mid, QColor(0x30, 0x30, 0x30)},
                      {QPalette::Dark, QColor(0x20, 0x20, 0x20)},
                      {QPalette::Shadow, Qt::black}});
}

// Black backgrounds with white text and white frame roles; Highlight is the only role given a
// colour other than black or white.
QPalette highContrastPalette()
{
    return paletteOf({{QPalette::Window, Qt::black},
                      {QPalette::WindowText, Qt::white},
                      {QPalette::Base, Qt::black},
                      {QPalette::AlternateBase, Qt::black},
                      {QPalette::Text, Qt::white},
                      {QPalette::Button, Qt::black},
                      {QPalette::ButtonText, Qt::white},
                      {QPalette::Highlight, QColor(0x1a, 0xeb, 0xff)},
                      {QPalette::HighlightedText, Qt::black},
                      {QPalette::Light, Qt::white},
                      {QPalette::Midlight, Qt::white},
                      {QPalette::Mid, Qt::white},
                      {QPalette::Dark, Qt::white},
                      {QPalette::Shadow, Qt::white}});
}

// The contrast of what is drawn in `area` of `image`: its commonest colour is the
// background, its text the pixel that stands out most from it.
double drawnContrast(const QImage &image, const QRect &area)
{
    // Counts each pixel colour in the area with both edges included, since a QRect's right and
    // bottom are inclusive; an empty area leaves the counts empty and the result 1.0.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    // The commonest colour is taken as the background; on a tie the first one the hash yields
    // wins, and hash order is unspecified.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // Every colour in the area, antialiased edges included, is measured against the background and
    // the highest ratio wins, so a single-colour area scores 1.0. Example: 80 white pixels and 20
    // black ones give a white background and the black-on-white ratio.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, FormLook::contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// A control's inside in the window's picture (a box's frame left out).
QRect insideOf(const QWidget *control, int frame)
{
    // mapTo gives the control's top-left in its top-level window's coordinates, matching a grab()
    // of that window; adjusted shrinks each side by frame, so a 100x20 box with frame 3 becomes
    // 94x14.
    return QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size())
        .adjusted(frame, frame, -frame, -frame);
}

// One area to check, with the name the failure message prints.
struct Readable {
    QString name;
    QRect area;
};

// Every area must show text at a readable contrast.
void verifyReadable(const QImage &image, const QList<Readable> &areas)
{
    for (const Readable &readable : areas) {
        const double contrast = drawnContrast(image, readable.area);
        // On failure the message names the area and the measured ratio to two decimals, such as
        // "Label1: 2.50:1".
        QVERIFY2(contrast >= FormLook::readableContrast,
                 qPrintable(QStringLiteral("%1: %2:1").arg(readable.name).arg(contrast, 0, 'f', 2)));
    }
}

void savePicture(const QImage &image, const QString &name)
{
    // Pictures go next to the test executable, one per form and palette name, replacing any from
    // an earlier run.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    QVERIFY(image.save(path));
    qInfo("picture: %s", qPrintable(path));
}

} // namespace

class FormColours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formsStayReadable_data();
    void formsStayReadable();
    void coloursFollowAPaletteChange();
    void lightPanelsKeepTheirCaptionBlue();

private:
    // The application palette as it was when the test case started; cleanup restores it after
    // every test function so one row's palette does not carry into the next.
    QPalette m_desktop;
};

void FormColours::initTestCase()
{
    // Tahoma is added only where those font files exist; without them nothing is added.
    for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFile::exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(QLatin1String(file));
    m_desktop = QApplication::palette();
}

void FormColours::cleanup()
{
    QApplication::setPalette(m_desktop);
}

void FormColours::formsStayReadable_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("name");
    // The light row is the application palette when the data function runs, after initTestCase, so
    // it is the desktop's own.
    QTest::newRow("light") << QApplication::palette() << "light";
    QTest::newRow("dark") << darkPalette() << "dark";
    QTest::newRow("high contrast") << highContrastPalette() << "high-contrast";
}

void FormColours::formsStayReadable()
{
    QFETCH(QPalette, palette);
    QFETCH(QString, name);
    QApplication::setPalette(palette);
    TestDatabase db(true);
    DialogAnswerer dialogs;
    auto record = showRecordForm(db);
    // &Novo then Cancelar leaves the form browsing a stored row, so the boxes show text to
    // measure.
    click(record->bt_novo);
    click(record->bt_cancelar);
    QTest::keyClick(record->db_cod, Qt::Key_Home, Qt::ControlModifier);

    const QImage recordImage = record->grab().toImage();
    savePicture(recordImage, QStringLiteral("record-form-%1.png").arg(name));
    QList<Readable> areas;
    // Labels are measured to their edges; edit boxes and buttons are inset by 3 and 4 pixels so
    // their frames, which could be the most contrasting colour, stay out.
    for (const QLabel *label :
         {record->Label6, record->Label1, record->Label2, record->Label3, record->Label4})
        areas.append({label->objectName(), insideOf(label, 0)});
    for (const QLineEdit *box :
         {record->id, record->db_cod, record->DBEdit2, record->DBEdit3, record->DBEdit4})
        areas.append({box->objectName(), insideOf(box, 3)});
    for (const QPushButton *button : record->findChildren<QPushButton *>())
        areas.append({button->objectName(), insideOf(button, 4)});
    verifyReadable(recordImage, areas);

    TFrm_pesquisa search(record.get());
    Frm_pesquisa = &search;
    // The accelerator below is pressed only once the modal search window is active.
    search.setWindowModality(Qt::ApplicationModal);
    search.show();
    QVERIFY(QTest::qWaitFor([&search] { return QApplication::activeWindow() == &search; }));
    search.cb_opcao->setCurrentIndex(1);
    search.ed_pesquisa->setText(QStringLiteral("SÃO PAULO"));
    QVERIFY(pressAccelerator(search.bt_pesquisar));
    // The search must return at least one row, since row 0's cell in column 2 is measured below.
    TRY_VERIFY(search.DBGrid1->model()->rowCount() > 0);
    const QImage searchImage = search.grab().toImage();
    savePicture(searchImage, QStringLiteral("search-form-%1.png").arg(name));
    const TDBGrid *grid = search.DBGrid1;
    // visualRect is in the viewport's coordinates, hence the mapTo from the viewport for the cell;
    // the title is built from header section 2's position and size, mapped from the header.
    const QRect cell = grid->visualRect(grid->model()->index(0, 2));
    const QRect title(grid->horizontalHeader()->mapTo(
                          &search, QPoint(grid->horizontalHeader()->sectionViewportPosition(2), 0)),
                      QSize(grid->horizontalHeader()->sectionSize(2), grid->horizontalHeader()->height()));
    verifyReadable(
        searchImage,
        {{QStringLiteral("Label2"), insideOf(search.Label2, 0)},
         {QStringLiteral("Label1"), insideOf(search.Label1, 0)},
         {QStringLiteral("cb_opcao"), insideOf(search.cb_opcao->lineEdit(), 1)},
         {QStringLiteral("ed_pesquisa"), insideOf(search.ed_pesquisa, 3)},
         {QStringLiteral("bt_pesquisar"), insideOf(search.bt_pesquisar, 4)},
         {QStringLiteral("grid cell"),
          QRect(grid->viewport()->mapTo(&search, cell.topLeft()), cell.size()).adjusted(1, 1, -1, -1)},
         {QStringLiteral("grid title"), title.adjusted(2, 2, -2, -2)}});
    // Clears the global form pointers before the local search form and the record form are
    // destroyed when the function returns.
    search.close();
    Frm_pesquisa = nullptr;
    Frm_cadastro = nullptr;
}

// A desktop that changes its palette while the program runs changes the forms too.
void FormColours::coloursFollowAPaletteChange()
{
    TestDatabase db;
    auto record = showRecordForm(db);
    TFrm_pesquisa search(record.get());
    QApplication::setPalette(darkPalette());
    // TRY_COMPARE waits, since the change reaches the forms through events; the record form's
    // window is expected in the palette's Button colour, not its Window colour.
    TRY_COMPARE(record->palette().color(QPalette::Window), darkPalette().color(QPalette::Button));
    QCOMPARE(record->Label1->palette().color(QPalette::WindowText),
             darkPalette().color(QPalette::WindowText));
    // The panels of both forms take FormLook::panelColour of the new palette, with the palette's
    // own text colour.
    for (const QFrame *panel : {record->Panel1, record->Panel2, search.Panel1, search.Panel2}) {
        QCOMPARE(panel->palette().color(QPalette::Window), FormLook::panelColour(darkPalette()));
        QCOMPARE(panel->palette().color(QPalette::WindowText), darkPalette().color(QPalette::WindowText));
    }
    QCOMPARE(search.Label1->palette().color(QPalette::WindowText), darkPalette().color(QPalette::WindowText));
    // The search form's background and text stay white and black under the dark palette.
    QCOMPARE(search.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(search.palette().color(QPalette::WindowText), QColor(Qt::black));
    // The search form is never shown here; only the record form's global pointer is cleared.
    Frm_cadastro = nullptr;
}

// Under the default light palette the panels keep the light blue of a gradient caption.
void FormColours::lightPanelsKeepTheirCaptionBlue()
{
    // Only Window, WindowText and Highlight are set; the other roles keep the default palette's
    // colours.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    const QColor panel = FormLook::panelColour(light);
    const QColor classic(185, 209, 234);
    // The panel colour must lie within 6 of the expected red and green and within 12 of its blue;
    // a failure prints the colour's hex name.
    QVERIFY2(std::abs(panel.red() - classic.red()) <= 6 && std::abs(panel.green() - classic.green()) <= 6 &&
                 std::abs(panel.blue() - classic.blue()) <= 12,
             qPrintable(panel.name()));
}

QTEST_MAIN(FormColours)
#include "test_form_colours.moc"
