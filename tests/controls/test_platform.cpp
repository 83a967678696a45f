// The application error box, the message dialogs, the silent stop and StrToInt.

#include "Application.h"
#include "Dialogs.h"
#include "ModalAnswer.h"
#include "SysUtils.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <limits>
#include <stdexcept>

namespace
{

// A failure whose messages, outermost first, are nested one inside the other.
std::exception_ptr nestedFailure(const QStringList &messages)
{
    // Built from the innermost message outwards: each level rethrows the failure so far and wraps
    // it with std::throw_with_nested in the next outer message. For {"outer", "middle", "inner"},
    // "inner" is wrapped in "middle" and that in "outer"; a one-message list gives a plain
    // Exception.
    std::exception_ptr failure = std::make_exception_ptr(Exception(messages.back()));
    for (qsizetype level = messages.size() - 2; level >= 0; --level) {
        try {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                std::throw_with_nested(Exception(messages[level]));
            }
        } catch (...) {
            // The catch is what turns the thrown nested exception back into an exception_ptr for
            // the next outer level.
            failure = std::current_exception();
        }
    }
    return failure;
}

// Not derived from std::exception, so the box can only call it an unknown failure.
struct NotAStandardException {
};

} // namespace

// Lets std::exception_ptr be used as a QTest data column.
Q_DECLARE_METATYPE(std::exception_ptr)

class PlatformTest : public QObject
{
    Q_OBJECT
private slots:
    void applicationTitle_data();
    void applicationTitle();
    void errorBoxText_data();
    void errorBoxText();
    void silentStopIsOnlyEAbort();
    void errorBoxIsShown();
    void silentStopShowsNothing();
    void guardedSendsFailuresToTheBox();
    void strToInt_data();
    void strToInt();
    void messageDlgAnswers_data();
    void messageDlgAnswers();
    void informationDialog();
};

void PlatformTest::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The title is the file name up to its first dot, with the first letter in capitals and the
    // rest in small letters; a dot in a directory, as in "/opt/a.b", does not count.
    QTest::newRow("plain") << "/usr/bin/cadastro"
                           << "cadastro";
    QTest::newRow("extension, capitals") << "C:/Apps/CADASTRO.EXE"
                                         << "Cadastro";
    QTest::newRow("cut at the first dot") << "/opt/a.b/Cadastro.Bin.x"
                                          << "Cadastro";
    QTest::newRow("camel case") << "MyApp"
                                << "Myapp";
}

void PlatformTest::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(applicationTitleFor(path), title);
}

void PlatformTest::errorBoxText_data()
{
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("text");
    const auto own = [](const QString &message) { return std::make_exception_ptr(Exception(message)); };
    // A full stop is added after a letter, a digit or a question mark, but not after "!", ".", a
    // quote, ")", "," or "-", nor to an empty message.
    QTest::newRow("exclamation mark") << own("Falhou!") << "Falhou!";
    QTest::newRow("full stop") << own("Falhou.") << "Falhou.";
    QTest::newRow("letter") << own("Q_Cadastro: Dataset not in edit or insert mode")
                            << "Q_Cadastro: Dataset not in edit or insert mode.";
    QTest::newRow("digit") << own("code 12") << "code 12.";
    QTest::newRow("question mark") << own("really?") << "really?.";
    QTest::newRow("accented letter") << own("Conexão") << "Conexão.";
    QTest::newRow("quote") << own("'1-2' is not a valid integer value for field 'codigo'")
                           << "'1-2' is not a valid integer value for field 'codigo'";
    QTest::newRow("closing parenthesis") << own("(none)") << "(none)";
    QTest::newRow("comma") << own("a,") << "a,";
    QTest::newRow("hyphen") << own("a-") << "a-";
    QTest::newRow("empty") << own("") << "";
    // Database errors and standard exceptions get the same full stop rule as the program's own
    // Exception.
    QTest::newRow("database error") << std::make_exception_ptr(EDatabaseError("server gone"))
                                    << "server gone.";
    QTest::newRow("standard exception")
        << std::make_exception_ptr(std::runtime_error("disk full")) << "disk full.";
    QTest::newRow("not a standard exception")
        << std::make_exception_ptr(NotAStandardException{}) << "Unknown failure.";
    // For nested failures the innermost non-empty message is shown: "inner", then "middle" when
    // "inner" is empty, then "outer!" when every inner message is empty, which again gets no full
    // stop.
    QTest::newRow("nested: innermost") << nestedFailure({"outer", "middle", "inner"}) << "inner.";
    QTest::newRow("nested: innermost non-empty") << nestedFailure({"outer", "middle", ""}) << "middle.";
    QTest::newRow("nested: all inner empty") << nestedFailure({"outer!", "", ""}) << "outer!";
    // A silent stop gives no text at all.
    QTest::newRow("silent stop") << std::make_exception_ptr(EAbort()) << "";
}

void PlatformTest::errorBoxText()
{
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, text);
    QCOMPARE(::errorBoxText(failure), text);
}

void PlatformTest::silentStopIsOnlyEAbort()
{
    QVERIFY(isSilentStop(std::make_exception_ptr(EAbort())));
    try {
        // Abort must throw; reaching QFAIL means it returned.
        Abort();
        QFAIL("Abort returned");
    } catch (...) {
        QVERIFY(isSilentStop(std::current_exception()));
    }
    // A silent stop is told apart by its type, EAbort, not by its message.
    QVERIFY(!isSilentStop(std::make_exception_ptr(Exception("Operation aborted"))));
    QVERIFY(!isSilentStop(std::make_exception_ptr(std::runtime_error("x"))));
}

void PlatformTest::errorBoxIsShown()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPointer<QWidget> owner;
    ModalAnswer answer([&](QMessageBox *box) {
        // The box's parent is recorded while the box is open, to show it belongs to the active
        // window.
        owner = box->parentWidget();
        pressOk(box);
    });
    HandleException(std::make_exception_ptr(
        EDatabaseError("Q_Cadastro: Cannot perform this operation on a closed dataset")));
    QVERIFY(answer.seen().seen);
    QCOMPARE(answer.seen().text, "Q_Cadastro: Cannot perform this operation on a closed dataset.");
    QCOMPARE(answer.seen().caption, ::applicationTitle());
    // The caption is the title made from this test executable's name.
    QCOMPARE(answer.seen().caption, "test_platform");
    QCOMPARE(answer.seen().icon, QMessageBox::Critical);
    QCOMPARE(answer.seen().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(owner.data(), &window);
}

void PlatformTest::silentStopShowsNothing()
{
    ModalAnswer answer(pressOk);
    // Neither an EAbort handed to HandleException nor an Abort inside guarded shows a box, so the
    // answer never sees one.
    HandleException(std::make_exception_ptr(EAbort()));
    guarded([] { Abort(); });
    QCoreApplication::processEvents();
    QVERIFY(!answer.seen().seen);
}

void PlatformTest::guardedSendsFailuresToTheBox()
{
    // A failure leaves the handler at once; what was done before it stays done.
    ModalAnswer answer(pressOk);
    int steps = 0;
    // The second ++steps never runs: StrToInt throws, guarded shows the box, and steps stays 1.
    guarded([&] {
        ++steps;
        StrToInt(QStringLiteral("abc"));
        ++steps;
    });
    QCOMPARE(steps, 1);
    QVERIFY(answer.seen().seen);
    // The message gains a full stop and names no field, unlike the field's refusal in the bound
    // boxes.
    QCOMPARE(answer.seen().text, "'abc' is not a valid integer value.");
}

void PlatformTest::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    const int min = std::numeric_limits<int>::min();
    const int max = std::numeric_limits<int>::max();
    // Leading blanks and one sign are allowed; trailing blanks, a blank after the sign, two signs,
    // a lone prefix and a decimal point are not.
    QTest::newRow("decimal") << "12" << true << 12;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("plus") << "+12" << true << 12;
    QTest::newRow("minus") << "-12" << true << -12;
    QTest::newRow("leading blanks") << "   42" << true << 42;
    QTest::newRow("blanks before sign") << "  -42" << true << -42;
    // Decimal text must fit in int: 2147483647 and -2147483648 convert, one further in either
    // direction fails.
    QTest::newRow("largest") << "2147483647" << true << max;
    QTest::newRow("smallest") << "-2147483648" << true << min;
    // Hex takes "$", "x", "X", "0x" or "0X" before digits of either case, and a sign may come
    // first: "-$10" is -16.
    QTest::newRow("dollar hex") << "$FF" << true << 255;
    QTest::newRow("x hex, lower case digits") << "xff" << true << 255;
    QTest::newRow("X hex") << "X1A" << true << 26;
    QTest::newRow("0x hex") << "0x10" << true << 16;
    QTest::newRow("0X hex") << "0X7fffffff" << true << max;
    QTest::newRow("negative hex") << "-$10" << true << -16;
    // Eight hex digits are taken as the 32-bit pattern, so "$FFFFFFFF" is -1 and "$80000000" is
    // the smallest int; nine digits fail even when the value is 1.
    QTest::newRow("eight F digits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("high bit") << "$80000000" << true << min;
    QTest::newRow("nine hex digits") << "$000000001" << false << 0;
    QTest::newRow("above range") << "2147483648" << false << 0;
    QTest::newRow("below range") << "-2147483649" << false << 0;
    QTest::newRow("far out of range") << "99999999999999999999" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("blank after sign") << "- 1" << false << 0;
    QTest::newRow("lone dollar") << "$" << false << 0;
    QTest::newRow("lone 0x") << "0x" << false << 0;
    QTest::newRow("lone sign") << "-" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("hex digit without prefix") << "1F" << false << 0;
    QTest::newRow("decimal point") << "1.0" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void PlatformTest::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    try {
        StrToInt(text);
        QFAIL("no failure");
    } catch (const EConvertError &failure) {
        // The message quotes the text exactly as given and has no full stop.
        QCOMPARE(failure.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void PlatformTest::messageDlgAnswers_data()
{
    // How the dialog is answered: 0 Enter, 1 the OK button, 2 Escape, 3 the No button, anything
    // else the close box.
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter") << 0 << int(mrOk);
    QTest::newRow("OK button") << 1 << int(mrOk);
    // With No and OK on the dialog, Escape and the close box both give mrNo.
    QTest::newRow("Escape") << 2 << int(mrNo);
    QTest::newRow("No button") << 3 << int(mrNo);
    QTest::newRow("close box") << 4 << int(mrNo);
}

void PlatformTest::messageDlgAnswers()
{
    QFETCH(int, how);
    QFETCH(int, result);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ModalAnswer answer([how](QMessageBox *box) {
        switch (how) {
        case 0:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case 1:
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            break;
        case 2:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case 3:
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            break;
        default:
            box->close();
            break;
        }
    });
    // Confirmation dialogs are captioned "Confirm" with the question icon, and show exactly the
    // buttons asked for.
    QCOMPARE(MessageDlg(QStringLiteral("Deseja alterar este registro?"), TMsgDlgType::mtConfirmation,
                        mbNo | mbOK, 0),
             result);
    QCOMPARE(answer.seen().text, "Deseja alterar este registro?");
    QCOMPARE(answer.seen().caption, "Confirm");
    QCOMPARE(answer.seen().icon, QMessageBox::Question);
    QCOMPARE(answer.seen().buttons, QMessageBox::No | QMessageBox::Ok);
}

void PlatformTest::informationDialog()
{
    // No window is shown first, so the dialog opens with no parent; Return gives mrOk.
    ModalAnswer answer([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
    QCOMPARE(MessageDlg(QStringLiteral("Registro salvo com sucesso!"), TMsgDlgType::mtInformation, mbOK, 0),
             int(mrOk));
    QCOMPARE(answer.seen().text, "Registro salvo com sucesso!");
    QCOMPARE(answer.seen().caption, "Information");
    QCOMPARE(answer.seen().icon, QMessageBox::Information);
    QCOMPARE(answer.seen().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
